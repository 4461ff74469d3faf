// What a run is given: the names and options of its command line, fixed once they are read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/template_tree.h"
#include "naming/name_pattern.h"
#include "rows/grid.h"
#include "rows/row_selection.h"
#include "rows/separator.h"

namespace seriesgen {

struct Settings {
  std::string BaseName;           // the template without its extension, and the outputs' stem
  std::string VariableName;       // the placeholder, or with columns the list of them
  std::string TableName;          // the table of values; "-" is standard input
  std::string Extension = "dat";  // of the template and the outputs; empty for none
  int Width = 3;                  // the fewest digits of an output's number
  std::string OutputDir;          // where the outputs go; empty for beside BaseName
  bool StdinClosed = false;       // standard input was closed when the run started
  // The placeholders in the order of the table's columns: VariableName alone, or its list with
  // columns; empty when the table's header names them.
  std::vector<std::string> Placeholders;
  std::optional<Separator> Delimiter;  // of the columns, when given
  bool Header = false;                 // the table's first line names the columns
  std::string Manifest;                // the file that records each output's values, if any
  bool DryRun = false;                 // nothing is created, written or removed
  bool Compare = false;                // an output that holds its bytes already is left alone
  std::optional<NamePattern> Pattern;  // that names each output, when given
  bool Tree = false;                   // BaseName is a directory of templates, one a file
  std::vector<TreeRule> TreeRules;     // which of its files are copied or linked as they are
  RowSelection Selection;              // the rows written; every row unless given
  // The table made from -g and -z, given instead of TableName, and whether it is only printed.
  std::optional<seriesgen::Grid> Grid;
  bool PrintTable = false;
  // The arguments after TableName that are no option, which the run ignores and warns of.
  std::vector<std::string> IgnoredArguments;

  // The table's lines are rows of columns, not one value each.
  bool Columns() const { return Delimiter.has_value() || Header; }
  // The table, and a line of it, as the messages name them.
  std::string TableTold() const { return Grid ? "the grid" : "ScriptFile " + TableName; }
  std::string LineTold(long long line) const {
    return TableTold() + (Grid ? "'s row " : " line ") + std::to_string(line);
  }
};

}  // namespace seriesgen

// The names of a run's files, which follow from its naming options: the template's, each output's
// and the directory the outputs go into; and the number of the output that a path names, if any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "naming/name_pattern.h"

namespace seriesgen {

// What the names of a run's files are made from.
struct NamingOptions {
  std::string base_name;               // the template without its extension, and the outputs' stem
  std::string extension = "dat";       // of the template and the outputs; empty for none
  int width = 3;                       // the fewest digits of an output's number
  std::string output_dir;              // where the outputs go; empty for beside BaseName
  std::optional<NamePattern> pattern;  // that names each output, when given
};

// BaseName with the extension.
std::string TemplateName(const NamingOptions& naming);
// The name of output `number`: BaseName (or, with an OutputDir, its last component inside
// OutputDir), the number with at least Width digits, and the extension.
std::string OutputName(const NamingOptions& naming, long long number);
// What a pattern's names start with: OutputDir and a separator, or nothing.
std::string PatternBase(const NamingOptions& naming);
// The length of the part of a pattern's names that directories are made below: PatternBase, and
// the root of an absolute pattern.
size_t NameBase(const NamingOptions& naming);
// The directory the outputs go into: OutputDir, or else BaseName's directory ("." for none); with
// a pattern, the directory that it fixes (OutputDir, or "." for the current directory, and its
// fixed components).
std::string OutputDirectory(const NamingOptions& naming);
// The number that the last component of a path in the output directory gives an output, if it
// is an output's name.
std::optional<long long> OutputNumberOf(const NamingOptions& naming, std::string_view file_name);

}  // namespace seriesgen

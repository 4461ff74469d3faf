// The run's inputs: the readers of the table and the template, or the tree of templates, and the
// identities of the files that the run reads, which no output may be. Opened once when the run
// starts, and read by every row.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/line_reader.h"
#include "base/platform.h"
#include "files/template_tree.h"

namespace seriesgen {

struct Inputs {
  std::unique_ptr<LineReader> table_reader;
  std::unique_ptr<LineReader> template_reader;
  std::string template_name;  // as the messages name it
  // With -T: the tree; by entry, each file that is rendered or copied, with its reader when it is
  // held whole (one that is not is opened again for each row); and the identities of the tree's
  // files, which are inputs.
  struct TreeFile {
    std::string path;
    bool held = false;  // read once and held whole; else opened again for each row
    std::unique_ptr<LineReader> reader;
  };
  TemplateTree tree;
  std::vector<TreeFile> tree_files;
  std::vector<FileId> tree_inputs;

  bool IsInput(FileId id) const {
    if ((table_reader && SameFile(id, table_reader->id())) ||
        (template_reader && SameFile(id, template_reader->id()))) {
      return true;
    }
    return std::any_of(tree_inputs.begin(), tree_inputs.end(),
                       [&](FileId input) { return SameFile(id, input); });
  }
};

}  // namespace seriesgen

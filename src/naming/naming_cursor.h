// Where the naming of the outputs stands: with a pattern, the column of the row that each of its
// values takes, and what is known of the last output's directory, which the next name most likely
// shares.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace seriesgen {

struct NamingCursor {
  // The column of the row that each of the pattern's values takes, in order, once the
  // placeholders are known.
  std::vector<size_t> name_slots;
  std::string last_directory;  // of the last output's name
  // The directories of the last output's name, from the one that holds its number down, were made
  // by this run.
  bool last_directory_made = false;
  // With writer threads: the last directory above a row's own that was made or found for a row
  // handed to them, which the rows after it most likely share.
  std::string shared_directory;
  // With -T: the last directory above a row's that was found outside the tree.
  std::string outside_tree;
};

}  // namespace seriesgen

// How the fields of a row of the table are separated, as -d gives it or the header line shows.
#pragma once

namespace seriesgen {

// By one byte, or, in blanks mode, by any run of spaces and tabs.
struct Separator {
  char byte = ',';
  bool blanks = false;  // blanks mode; byte is then ' '
  bool operator==(const Separator&) const = default;
};

}  // namespace seriesgen

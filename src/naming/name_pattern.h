// The pattern that names each row's output (-p): read once from the command line, and each row's
// name made from it, its number and its values, with every value made safe to stand in a name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "base/result.h"

namespace seriesgen {

// A run of the pattern within one component: bytes taken as they stand, the number ({#}, or
// {#/K} divided by K), or a placeholder's value ({NAME}).
struct NamePiece {
  enum class Kind { kText, kNumber, kValue };
  Kind kind = Kind::kText;
  std::string text;       // the bytes, or the placeholder
  long long divisor = 1;  // of the number
};

// A component of the name: a directory's, or the file's at the end.
struct NameComponent {
  std::vector<NamePiece> pieces;
  std::string written;  // as the pattern writes it, for the messages
  bool holds_value = false;
};

struct NamePattern {
  std::string root;  // of an absolute pattern ("/", or on Windows "C:/" and the like)
  std::vector<NameComponent> components;
  // The leading directories that hold no {...}: the deepest of them is the directory that the
  // pattern fixes.
  size_t fixed = 0;

  // When the names differ by the number alone (no value, no "..", and a component whose only
  // token is {#}), the deepest component that holds the number; else npos. Two outputs of such a
  // pattern then never get one name, and the number can be read back from a name's end.
  size_t numbered = std::string::npos;

  // The number of the output whose name ends as path does, from the numbered component on, if it
  // is one: path may be a name with its links resolved.
  std::optional<long long> NumberAtEnd(std::string_view path, int width) const;
  // The placeholders that the pattern uses, in order, each once.
  std::vector<std::string> Placeholders() const;
  // The fixed directory's path: root and the fixed components, or empty for the base itself.
  std::string FixedDirectory() const;
};

// What is wrong with a component of a row's name, one that holds a value or the number, as the
// row made it.
struct NameFault {
  enum class Kind {
    kNoFile,   // a value makes it empty, "." or "..", which names no file
    kTooLong,  // longer than 255 bytes, the longest name that file systems take
    kDevice,   // with Windows' rules, the name of a device
  };
  Kind kind = Kind::kNoFile;
  std::string component = {};  // as the pattern writes it
  std::string made = {};       // as the row's values and number made it
};

// Reads text as a pattern, splitting it at "/" (and with Windows' rules at "\" too), or tells
// what is wrong with it. A pattern that names a directory may end in a separator, which is
// dropped.
Parsed<NamePattern> ReadNamePattern(std::string_view text, NameRules rules,
                                    bool names_directory = false);

// Appends to name the name that the pattern gives output `number`, the value pieces taking, in
// order, the row's values at `slots`, or refuses a component that holds a value or the number
// with what is wrong with it. In a value, "/", NUL and the control bytes become
// "_" (with Windows' rules also \ : * ? " < > | and a dot or space that ends a component); a
// component that holds a value must not then be empty, "." or "..", and one that holds a value
// or the number must not be longer than 255 bytes, or with Windows' rules the name of a device.
Result<void, NameFault> MakeName(const NamePattern& pattern, int width, long long number,
                                 const std::vector<std::string_view>& values,
                                 const std::vector<size_t>& slots, NameRules rules,
                                 std::string& name);

}  // namespace seriesgen

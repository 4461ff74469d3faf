// Reads arbitrary bytes as a -p pattern, under POSIX's and Windows' rules both, and names an
// output from arbitrary values with it. A pattern read must give back its text, piece by piece;
// a name must be the plain joining of its pieces, refused exactly where a component that holds a
// value or the number is no usable name (empty, "." or "..", longer than 255 bytes, or on Windows
// a device), and every component it makes is then a usable name with no unsafe byte from a
// value; where the names differ by the number alone, the number is read back from the name.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "fuzz_check.h"
#include "naming/name_pattern.h"

namespace {

using seriesgen::NameComponent;
using seriesgen::NamePattern;
using seriesgen::NamePiece;
using seriesgen::NameRules;
using seriesgen::fuzzing::Require;

// The bytes a pattern gives a meaning to, with letters for the placeholders A and B, for the
// inputs whose first byte asks for them.
constexpr std::string_view kAlphabet = "{}{}#/\\AB.. :xCONcom1\x01*";

bool SeparatesComponents(char c, NameRules rules) {
  return c == '/' || (rules == NameRules::kWindows && c == '\\');
}

// A piece as a pattern writes it.
std::string Written(const NamePiece& piece) {
  switch (piece.kind) {
    case NamePiece::Kind::kNumber:
      return piece.divisor == 1 ? "{#}" : "{#/" + std::to_string(piece.divisor) + "}";
    case NamePiece::Kind::kValue:
      return "{" + piece.text + "}";
    case NamePiece::Kind::kText:
      break;
  }
  std::string text;
  for (const char c : piece.text) {
    text += c;
    if (c == '{' || c == '}') text += c;
  }
  return text;
}

// A component's text with the zeros that lead a K dropped, as Written gives it.
std::string WithoutLeadingZeros(std::string_view written) {
  std::string text;
  for (size_t i = 0; i < written.size();) {
    const bool doubled = i + 1 < written.size() && written[i + 1] == written[i];
    if ((written[i] == '{' || written[i] == '}') && doubled) {
      text.append(written.substr(i, 2));
      i += 2;
    } else if (written.substr(i).starts_with("{#/")) {
      text += "{#/";
      for (i += 3; i + 1 < written.size() && written[i] == '0'; ++i) {
      }
    } else {
      text += written[i++];
    }
  }
  return text;
}

void CheckPattern(const NamePattern& pattern, NameRules rules) {
  Require(!pattern.components.empty(), "a pattern read has a component");
  Require(pattern.fixed < pattern.components.size(), "the fixed directories leave the file");
  for (size_t c = 0; c < pattern.components.size(); ++c) {
    const NameComponent& component = pattern.components[c];
    std::string written;
    bool value = false;
    bool token = false;
    for (const NamePiece& piece : component.pieces) {
      written += Written(piece);
      value = value || piece.kind == NamePiece::Kind::kValue;
      token = token || piece.kind != NamePiece::Kind::kText;
      if (piece.kind != NamePiece::Kind::kText) continue;
      Require(std::none_of(piece.text.begin(), piece.text.end(),
                           [&](char b) { return SeparatesComponents(b, rules); }),
              "a component's text holds no separator");
    }
    Require(written == WithoutLeadingZeros(component.written),
            "a component's pieces give its text back");
    Require(value == component.holds_value, "a component holds a value where it has one");
    Require(c >= pattern.fixed || !token, "a fixed directory holds no {...}");
    Require(token || component.pieces.empty() || component.pieces[0].text.size() <= 255,
            "a literal component fits in 255 bytes");
  }
}

// Windows' names of devices, in any case, with any extension.
bool IsDevice(std::string_view component) {
  std::string stem(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool IsUnsafe(unsigned char c, NameRules rules) {
  if (c == '/' || c < 32 || c == 127) return true;
  return rules == NameRules::kWindows &&
         std::string_view("\\:*?\"<>|").find(c) != std::string::npos;
}

// A component as the plain rule makes it, and whether it is refused.
struct Made {
  std::string text;
  bool refused = false;
};

Made MakeComponent(const NameComponent& component, int width, long long number,
                   const std::vector<std::string>& values, const std::vector<std::string>& names,
                   NameRules rules) {
  Made made;
  size_t from_value = 0;  // the bytes at the end that a value gave
  bool token = false;
  for (const NamePiece& piece : component.pieces) {
    if (piece.kind == NamePiece::Kind::kValue) {
      const size_t slot = std::find(names.begin(), names.end(), piece.text) - names.begin();
      for (const char c : values[slot]) {
        made.text += IsUnsafe(static_cast<unsigned char>(c), rules) ? '_' : c;
      }
      from_value += values[slot].size();
      token = true;
      continue;
    }
    std::string text = piece.text;
    if (piece.kind == NamePiece::Kind::kNumber) {
      text = std::to_string(number / piece.divisor);
      if (text.size() < static_cast<size_t>(width)) text.insert(0, width - text.size(), '0');
      token = true;
    }
    made.text += text;
    from_value = 0;
  }
  if (!token) return made;
  if (component.holds_value && (made.text.empty() || made.text == "." || made.text == "..")) {
    made.refused = true;
    return made;
  }
  if (rules == NameRules::kWindows) {
    for (size_t i = made.text.size();
         from_value > 0 && (made.text[i - 1] == '.' || made.text[i - 1] == ' ');
         --i, --from_value) {
      made.text[i - 1] = '_';
    }
  }
  made.refused = made.text.size() > 255 || (rules == NameRules::kWindows && IsDevice(made.text));
  return made;
}

// Every component of a name that holds a value or the number is a usable name.
void CheckName(const NamePattern& pattern, std::string_view name, NameRules rules) {
  Require(name.starts_with(pattern.root), "a name starts with the pattern's root");
  const std::vector<std::string_view> made =
      seriesgen::SplitAtEvery(name.substr(pattern.root.size()), '/');
  Require(made.size() == pattern.components.size(), "a name has the pattern's components");
  for (size_t c = 0; c < made.size(); ++c) {
    const bool token =
        std::any_of(pattern.components[c].pieces.begin(), pattern.components[c].pieces.end(),
                    [](const NamePiece& piece) { return piece.kind != NamePiece::Kind::kText; });
    if (!token) continue;
    Require(!made[c].empty() && made[c] != "." && made[c] != "..", "a component names a file");
    Require(made[c].size() <= 255, "a component fits in 255 bytes");
    Require(rules == NameRules::kPosix || !IsDevice(made[c]), "a component is no device");
  }
}

void CheckRules(std::string_view text, bool names_directory, NameRules rules, int width,
                long long number, const std::vector<std::string_view>& given) {
  seriesgen::Parsed<NamePattern> read = seriesgen::ReadNamePattern(text, rules, names_directory);
  if (!read.ok()) return;
  const NamePattern pattern = std::move(*read);
  CheckPattern(pattern, rules);
  const std::vector<std::string> names = pattern.Placeholders();
  std::vector<std::string> values;
  for (size_t i = 0; i < names.size(); ++i) {
    values.emplace_back(i < given.size() ? given[i] : std::string_view("v"));
  }
  // The row's values stand in reverse order of the placeholders, as a table's columns may.
  std::vector<std::string_view> row(values.rbegin(), values.rend());
  std::vector<size_t> slots;
  for (const NameComponent& component : pattern.components) {
    for (const NamePiece& piece : component.pieces) {
      if (piece.kind != NamePiece::Kind::kValue) continue;
      slots.push_back(names.size() - 1 -
                      (std::find(names.begin(), names.end(), piece.text) - names.begin()));
    }
  }
  std::string expected = pattern.root;
  bool refused = false;
  for (size_t c = 0; c < pattern.components.size() && !refused; ++c) {
    const Made made = MakeComponent(pattern.components[c], width, number, values, names, rules);
    expected += (c > 0 ? "/" : "") + made.text;
    refused = made.refused;
  }
  std::string name = "base/";
  const seriesgen::Result<void, seriesgen::NameFault> made =
      seriesgen::MakeName(pattern, width, number, row, slots, rules, name);
  Require(made.ok() != refused, "a name is refused where the plain rule refuses it");
  if (refused) return;
  Require(name == "base/" + expected, "a name is the plain joining of its pieces");
  CheckName(pattern, std::string_view(name).substr(5), rules);
  if (pattern.numbered != std::string::npos && rules == seriesgen::SystemNameRules()) {
    Require(pattern.NumberAtEnd(name, width) == number, "the number is read back from a name");
  }
}

}  // namespace

// The first byte chooses the width, whether the pattern names a directory (as with -T) and
// whether the input is cut down to the bytes a pattern reads; the next eight give the number.
// Then come the pattern, a zero byte, and the values, each ended by a line feed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view rest = seriesgen::fuzzing::Rest(data, size, 9);
  if (size < 9) return 0;
  const int width = 1 + (data[0] >> 2) % 18;
  const bool names_directory = (data[0] & 1) != 0;
  uint64_t bits = 0;
  for (size_t i = 1; i < 9; ++i) bits = bits << 8 | data[i];
  // Numbers of a few digits mostly, and now and then up to the largest a run reaches.
  const long long number =
      1 + static_cast<long long>(bits % ((data[1] & 0x80) != 0 ? 1'000'000'000'000'000'000 : 5000));
  const size_t zero = rest.find('\0');
  std::string text(rest.substr(0, zero));
  if ((data[0] & 2) != 0) text = seriesgen::fuzzing::InAlphabet(text, kAlphabet);
  const std::vector<std::string_view> values = seriesgen::SplitAtEvery(
      zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1), '\n');
  for (const NameRules rules : {NameRules::kPosix, NameRules::kWindows}) {
    CheckRules(text, names_directory, rules, width, number, values);
  }
  return 0;
}

// Reading the pattern of -p, and making each row's name from it.
#include "naming/name_pattern.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "naming/output_number.h"

namespace seriesgen {

namespace {

// The longest name of one component that file systems take.
constexpr size_t kLongestComponent = 255;

bool SeparatesComponents(char c, NameRules rules) {
  return c == '/' || (rules == NameRules::kWindows && c == '\\');
}

// The length of the root that an absolute pattern starts with: "/", or with Windows' rules also
// "\" or a drive ("C:", "C:/").
size_t RootLength(std::string_view text, NameRules rules) {
  if (SeparatesComponents(text[0], rules)) return 1;
  if (rules == NameRules::kWindows && text.size() >= 2 && text[1] == ':') {
    return text.size() > 2 && SeparatesComponents(text[2], rules) ? 3 : 2;
  }
  return 0;
}

void AppendText(NameComponent& component, std::string_view text) {
  if (component.pieces.empty() || component.pieces.back().kind != NamePiece::Kind::kText) {
    component.pieces.push_back({NamePiece::Kind::kText, {}, 1});
  }
  component.pieces.back().text.append(text);
}

// Reads the token that starts after a "{" and ends at `close`: {#}, {#/K} or {NAME}.
Parsed<void> ReadToken(std::string_view token, NameComponent& component) {
  if (token.empty()) return std::string("it holds an empty {}");
  if (token.front() != '#') {
    component.pieces.push_back({NamePiece::Kind::kValue, std::string(token), 1});
    component.holds_value = true;
    return {};
  }
  if (token == "#") {
    component.pieces.push_back({NamePiece::Kind::kNumber, {}, 1});
    return {};
  }
  const Result<long long, NumberFault> divisor =
      ReadWholeNumber(token.substr(2), 2, std::numeric_limits<long long>::max());
  if (token[1] != '/' || !divisor.ok()) {
    return std::string("{").append(token).append(
        "} is no {#} or {#/K} with K a whole number of at least 2");
  }
  component.pieces.push_back({NamePiece::Kind::kNumber, {}, *divisor});
  return {};
}

// Ends the component being read: a literal one must fit a file system's name.
Parsed<void> EndComponent(NamePattern& pattern, NameComponent& component) {
  if (component.pieces.empty() ||
      (component.pieces.size() == 1 && component.pieces[0].kind == NamePiece::Kind::kText)) {
    const size_t size = component.pieces.empty() ? 0 : component.pieces[0].text.size();
    if (size > kLongestComponent) {
      return "its component '" + component.written + "' is longer than 255 bytes";
    }
  }
  pattern.components.push_back(std::move(component));
  component = NameComponent{};
  return {};
}

bool HoldsNoToken(const NameComponent& component) {
  return std::all_of(component.pieces.begin(), component.pieces.end(),
                     [](const NamePiece& piece) { return piece.kind == NamePiece::Kind::kText; });
}

// The bytes that a value may not bring into a name, as the rules have them.
bool IsUnsafe(unsigned char c, NameRules rules) {
  if (c == '/' || c < 32 || c == 127) return true;
  return rules == NameRules::kWindows &&
         std::string_view("\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

void AppendSafe(std::string& name, std::string_view value, NameRules rules) {
  const size_t start = name.size();
  name.append(value);
  for (size_t i = start; i < name.size(); ++i) {
    if (IsUnsafe(static_cast<unsigned char>(name[i]), rules)) name[i] = '_';
  }
}

// Windows gives a device the names CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any
// case and with any extension.
bool IsDeviceName(std::string_view component) {
  std::string stem(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// What is wrong with a component that holds a value, as its values made it: one that names no
// file. It is told before Windows' rules change the component's end, so that every system
// refuses it alike.
Result<void, NameFault> CheckNaming(const NameComponent& component, std::string_view made) {
  if (made.empty() || made == "." || made == "..") {
    return NameFault{NameFault::Kind::kNoFile, component.written, std::string(made)};
  }
  return {};
}

// What else is wrong with it, once its end is as Windows would keep it.
Result<void, NameFault> CheckComponent(const NameComponent& component, std::string_view made,
                                       NameRules rules) {
  if (made.size() > kLongestComponent) {
    return NameFault{NameFault::Kind::kTooLong, component.written, std::string(made)};
  }
  if (rules == NameRules::kWindows && IsDeviceName(made)) {
    return NameFault{NameFault::Kind::kDevice, component.written, std::string(made)};
  }
  return {};
}

// The component that tells an output's number, if the pattern has one: see NamePattern.
size_t NumberedComponent(const NamePattern& pattern) {
  size_t numbered = std::string::npos;
  for (size_t c = 0; c < pattern.components.size(); ++c) {
    const NameComponent& component = pattern.components[c];
    if (component.holds_value || component.written == "..") return std::string::npos;
    size_t numbers = 0;
    bool whole = false;
    for (const NamePiece& piece : component.pieces) {
      if (piece.kind != NamePiece::Kind::kNumber) continue;
      ++numbers;
      whole = piece.divisor == 1;
    }
    if (numbers == 1 && whole) numbered = c;
  }
  // What follows it is read back as it stands, which a resolved path keeps.
  for (size_t c = numbered + 1; numbered != std::string::npos && c < pattern.components.size();
       ++c) {
    const NameComponent& component = pattern.components[c];
    if (!HoldsNoToken(component) || component.written.empty() || component.written == ".") {
      return std::string::npos;
    }
  }
  return numbered;
}

}  // namespace

std::optional<long long> NamePattern::NumberAtEnd(std::string_view path, int width) const {
  if (numbered == std::string::npos) return std::nullopt;
  // The components from the numbered one on, matched from the end of path.
  std::optional<long long> number;
  for (size_t c = components.size(); c-- > numbered;) {
    const size_t slash = path.find_last_of(PathSeparators());
    const std::string_view made = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::vector<NamePiece>& pieces = components[c].pieces;
    if (c > numbered) {
      if (made != (pieces.empty() ? "" : pieces[0].text)) return std::nullopt;
      continue;
    }
    const auto at = std::find_if(pieces.begin(), pieces.end(), [](const NamePiece& piece) {
      return piece.kind == NamePiece::Kind::kNumber;
    });
    const std::string_view prefix =
        at == pieces.begin() ? std::string_view() : std::string_view(std::prev(at)->text);
    const std::string_view suffix =
        std::next(at) == pieces.end() ? std::string_view() : std::string_view(std::next(at)->text);
    number = NumberBetween(made, prefix, suffix, width);
    if (!number) return std::nullopt;
  }
  return number;
}

std::vector<std::string> NamePattern::Placeholders() const {
  std::vector<std::string> placeholders;
  for (const NameComponent& component : components) {
    for (const NamePiece& piece : component.pieces) {
      if (piece.kind == NamePiece::Kind::kValue &&
          std::find(placeholders.begin(), placeholders.end(), piece.text) == placeholders.end()) {
        placeholders.push_back(piece.text);
      }
    }
  }
  return placeholders;
}

std::string NamePattern::FixedDirectory() const {
  std::string directory = root;
  for (size_t i = 0; i < fixed; ++i) {
    if (i > 0) directory += '/';
    directory += components[i].pieces.empty() ? "" : components[i].pieces[0].text;
  }
  return directory;
}

Parsed<NamePattern> ReadNamePattern(std::string_view text, NameRules rules, bool names_directory) {
  NamePattern pattern;
  if (names_directory) {
    while (text.size() > 1 && SeparatesComponents(text.back(), rules)) text.remove_suffix(1);
  }
  if (text.empty()) return std::string("it is empty");
  if (SeparatesComponents(text.back(), rules)) {
    return std::string("it ends in a separator, but it names a file");
  }
  const size_t root = RootLength(text, rules);
  pattern.root = std::string(text.substr(0, root));
  NameComponent component;
  bool numbered = false;
  for (size_t i = root; i < text.size();) {
    const char c = text[i];
    if (SeparatesComponents(c, rules)) {
      if (Parsed<void> ended = EndComponent(pattern, component); !ended.ok()) return ended.error();
      ++i;
      continue;
    }
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      AppendText(component, text.substr(i, 1));
      component.written.append(2, c);
      i += 2;
      continue;
    }
    if (c == '}')
      return std::string("it holds a '}' that closes nothing (a literal one is written }})");
    if (c == '{') {
      const size_t close = text.find_first_of("{}", i + 1);
      if (close == std::string_view::npos || text[close] != '}') {
        return std::string("it holds a '{' that is not closed (a literal one is written {{)");
      }
      const std::string_view token = text.substr(i + 1, close - i - 1);
      if (Parsed<void> read = ReadToken(token, component); !read.ok()) return read.error();
      numbered = numbered || token == "#";
      component.written.append(text.substr(i, close - i + 1));
      i = close + 1;
      continue;
    }
    AppendText(component, text.substr(i, 1));
    component.written += c;
    ++i;
  }
  if (!names_directory && (component.written == "." || component.written == "..")) {
    return "it ends in '" + component.written + "', a directory, but it names a file";
  }
  if (Parsed<void> ended = EndComponent(pattern, component); !ended.ok()) return ended.error();
  const bool valued = std::any_of(pattern.components.begin(), pattern.components.end(),
                                  [](const NameComponent& c) { return c.holds_value; });
  if (!numbered && !valued) {
    return std::string("it holds neither {#} nor a value, so that many rows would get one name");
  }
  while (pattern.fixed + 1 < pattern.components.size() &&
         HoldsNoToken(pattern.components[pattern.fixed])) {
    ++pattern.fixed;
  }
  pattern.numbered = NumberedComponent(pattern);
  return pattern;
}

Result<void, NameFault> MakeName(const NamePattern& pattern, int width, long long number,
                                 const std::vector<std::string_view>& values,
                                 const std::vector<size_t>& slots, NameRules rules,
                                 std::string& name) {
  name += pattern.root;
  size_t value = 0;
  for (size_t c = 0; c < pattern.components.size(); ++c) {
    const NameComponent& component = pattern.components[c];
    if (c > 0) name += '/';
    const size_t start = name.size();
    size_t literal_end = start;  // where the last byte that no value gave ends
    for (const NamePiece& piece : component.pieces) {
      switch (piece.kind) {
        case NamePiece::Kind::kText:
          name += piece.text;
          literal_end = name.size();
          break;
        case NamePiece::Kind::kNumber:
          AppendNumber(name, width, number / piece.divisor);
          literal_end = name.size();
          break;
        case NamePiece::Kind::kValue:
          AppendSafe(name, values[slots[value++]], rules);
          break;
      }
    }
    // A literal component is the pattern's own, checked once when it is read; the number, with
    // the digits of a row, may make one too long, or on Windows a device's name.
    if (HoldsNoToken(component)) continue;
    if (component.holds_value) {
      if (Result<void, NameFault> named =
              CheckNaming(component, std::string_view(name).substr(start));
          !named.ok()) {
        return named;
      }
      // Windows drops the dots and spaces that end a name, which would make it another.
      if (rules == NameRules::kWindows) {
        for (size_t i = name.size(); i > literal_end && (name[i - 1] == '.' || name[i - 1] == ' ');
             --i) {
          name[i - 1] = '_';
        }
      }
    }
    if (Result<void, NameFault> checked =
            CheckComponent(component, std::string_view(name).substr(start), rules);
        !checked.ok()) {
      return checked;
    }
  }
  return {};
}

}  // namespace seriesgen

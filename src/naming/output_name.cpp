// The names of the template, the outputs and their directory.
#include "naming/output_name.h"

#include <charconv>

#include "base/platform.h"

namespace seriesgen {

namespace {

// The last component of BaseName: the outputs' names start with it.
std::string_view OutputPrefix(const Settings& settings) {
  const size_t slash = settings.BaseName.find_last_of(PathSeparators());
  return std::string_view(settings.BaseName).substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

// Without printf's parsing of a format, which was the most of what naming a file cost.
void AppendNumber(std::string& text, int width, long long number) {
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  if (count < static_cast<size_t>(width)) text.append(static_cast<size_t>(width) - count, '0');
  text.append(digits, count);
}

std::string TemplateName(const Settings& settings) {
  return settings.Extension.empty() ? settings.BaseName
                                    : settings.BaseName + "." + settings.Extension;
}

std::string OutputName(const Settings& settings, long long number) {
  std::string name;
  if (settings.OutputDir.empty()) {
    name = settings.BaseName;
  } else {
    name = PatternBase(settings);
    name += OutputPrefix(settings);
  }
  AppendNumber(name, settings.Width, number);
  if (!settings.Extension.empty()) name.append(1, '.').append(settings.Extension);
  return name;
}

std::string PatternBase(const Settings& settings) {
  if (settings.OutputDir.empty()) return {};
  const bool ends_in_separator =
      PathSeparators().find(settings.OutputDir.back()) != std::string_view::npos;
  return ends_in_separator ? settings.OutputDir : settings.OutputDir + "/";
}

size_t NameBase(const Settings& settings) {
  return PatternBase(settings).size() + settings.Pattern->root.size();
}

std::string OutputDirectory(const Settings& settings) {
  if (settings.Pattern) {
    const std::string fixed = settings.Pattern->FixedDirectory();
    if (fixed.empty()) return settings.OutputDir.empty() ? "." : settings.OutputDir;
    return PatternBase(settings) + fixed;
  }
  if (!settings.OutputDir.empty()) return settings.OutputDir;
  const size_t slash = settings.BaseName.find_last_of(PathSeparators());
  if (slash == std::string::npos) return ".";
  // A root keeps its separator; any other directory is named without it.
  const bool root = slash == 0 || (slash == 2 && settings.BaseName[1] == ':');
  return settings.BaseName.substr(0, root ? slash + 1 : slash);
}

std::optional<long long> NumberBetween(std::string_view name, std::string_view prefix,
                                       std::string_view suffix, int width) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() <= prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  long long number = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || stop != digits.data() + digits.size() || number < 1) {
    return std::nullopt;
  }
  std::string padded;
  AppendNumber(padded, width, number);
  if (padded != digits) return std::nullopt;
  return number;
}

std::optional<long long> OutputNumberOf(const Settings& settings, std::string_view file_name) {
  const std::string suffix = settings.Extension.empty() ? "" : "." + settings.Extension;
  return NumberBetween(file_name, OutputPrefix(settings), suffix, settings.Width);
}

}  // namespace seriesgen

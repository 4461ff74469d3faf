// The names of the template, the outputs and their directory.
#include "naming/output_name.h"

#include <algorithm>

#include "base/platform.h"
#include "naming/output_number.h"

namespace seriesgen {

namespace {

// The last component of BaseName: the outputs' names start with it. Each separator is looked
// for once from the end, as every output's name takes it.
std::string_view OutputPrefix(const NamingOptions& naming) {
  const std::string_view base = naming.base_name;
  size_t start = 0;
  for (const char separator : PathSeparators()) {
    if (const size_t slash = base.rfind(separator); slash != std::string_view::npos) {
      start = std::max(start, slash + 1);
    }
  }
  return base.substr(start);
}

// Appends PatternBase to name.
void AppendPatternBase(const NamingOptions& naming, std::string& name) {
  if (naming.output_dir.empty()) return;
  name += naming.output_dir;
  if (PathSeparators().find(naming.output_dir.back()) == std::string_view::npos) name += '/';
}

}  // namespace

std::string TemplateName(const NamingOptions& naming) {
  return naming.extension.empty() ? naming.base_name : naming.base_name + "." + naming.extension;
}

std::string OutputName(const NamingOptions& naming, long long number) {
  std::string name;
  if (naming.output_dir.empty()) {
    name = naming.base_name;
  } else {
    AppendPatternBase(naming, name);
    name += OutputPrefix(naming);
  }
  AppendNumber(name, naming.width, number);
  if (!naming.extension.empty()) name.append(1, '.').append(naming.extension);
  return name;
}

std::string PatternBase(const NamingOptions& naming) {
  std::string base;
  AppendPatternBase(naming, base);
  return base;
}

size_t NameBase(const NamingOptions& naming) {
  return PatternBase(naming).size() + naming.pattern->root.size();
}

std::string OutputDirectory(const NamingOptions& naming) {
  if (naming.pattern) {
    const std::string fixed = naming.pattern->FixedDirectory();
    if (fixed.empty()) return naming.output_dir.empty() ? "." : naming.output_dir;
    return PatternBase(naming) + fixed;
  }
  if (!naming.output_dir.empty()) return naming.output_dir;
  const size_t slash = naming.base_name.find_last_of(PathSeparators());
  if (slash == std::string::npos) return ".";
  // A root keeps its separator; any other directory is named without it.
  const bool root = slash == 0 || (slash == 2 && naming.base_name[1] == ':');
  return naming.base_name.substr(0, root ? slash + 1 : slash);
}

std::optional<long long> OutputNumberOf(const NamingOptions& naming, std::string_view file_name) {
  const std::string suffix = naming.extension.empty() ? "" : "." + naming.extension;
  return NumberBetween(file_name, OutputPrefix(naming), suffix, naming.width);
}

}  // namespace seriesgen

// The names of the template, the outputs and their directory.
#include "naming/output_name.h"

#include "base/platform.h"
#include "naming/output_number.h"

namespace seriesgen {

namespace {

// The last component of BaseName: the outputs' names start with it.
std::string_view OutputPrefix(const NamingOptions& naming) {
  const size_t slash = naming.BaseName.find_last_of(PathSeparators());
  return std::string_view(naming.BaseName).substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

std::string TemplateName(const NamingOptions& naming) {
  return naming.Extension.empty() ? naming.BaseName : naming.BaseName + "." + naming.Extension;
}

std::string OutputName(const NamingOptions& naming, long long number) {
  std::string name;
  if (naming.OutputDir.empty()) {
    name = naming.BaseName;
  } else {
    name = PatternBase(naming);
    name += OutputPrefix(naming);
  }
  AppendNumber(name, naming.Width, number);
  if (!naming.Extension.empty()) name.append(1, '.').append(naming.Extension);
  return name;
}

std::string PatternBase(const NamingOptions& naming) {
  if (naming.OutputDir.empty()) return {};
  const bool ends_in_separator =
      PathSeparators().find(naming.OutputDir.back()) != std::string_view::npos;
  return ends_in_separator ? naming.OutputDir : naming.OutputDir + "/";
}

size_t NameBase(const NamingOptions& naming) {
  return PatternBase(naming).size() + naming.Pattern->root.size();
}

std::string OutputDirectory(const NamingOptions& naming) {
  if (naming.Pattern) {
    const std::string fixed = naming.Pattern->FixedDirectory();
    if (fixed.empty()) return naming.OutputDir.empty() ? "." : naming.OutputDir;
    return PatternBase(naming) + fixed;
  }
  if (!naming.OutputDir.empty()) return naming.OutputDir;
  const size_t slash = naming.BaseName.find_last_of(PathSeparators());
  if (slash == std::string::npos) return ".";
  // A root keeps its separator; any other directory is named without it.
  const bool root = slash == 0 || (slash == 2 && naming.BaseName[1] == ':');
  return naming.BaseName.substr(0, root ? slash + 1 : slash);
}

std::optional<long long> OutputNumberOf(const NamingOptions& naming, std::string_view file_name) {
  const std::string suffix = naming.Extension.empty() ? "" : "." + naming.Extension;
  return NumberBetween(file_name, OutputPrefix(naming), suffix, naming.Width);
}

}  // namespace seriesgen

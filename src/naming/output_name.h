// The names of a run's files, which follow from its settings: the template's, each output's and
// the directory the outputs go into; and the number of the output that a path names, if any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace seriesgen {

// Appends the number with at least width digits, padded with zeros in front.
void AppendNumber(std::string& text, int width, long long number);

// BaseName with the extension.
std::string TemplateName(const Settings& settings);
// The name of output `number`: BaseName (or, with an OutputDir, its last component inside
// OutputDir), the number with at least Width digits, and the extension.
std::string OutputName(const Settings& settings, long long number);
// What a pattern's names start with: OutputDir and a separator, or nothing.
std::string PatternBase(const Settings& settings);
// The length of the part of a pattern's names that directories are made below: PatternBase, and
// the root of an absolute pattern.
size_t NameBase(const Settings& settings);
// The directory the outputs go into: OutputDir, or else BaseName's directory ("." for none); with
// a pattern, the directory that it fixes (OutputDir, or "." for the current directory, and its
// fixed components).
std::string OutputDirectory(const Settings& settings);
// The number that name holds between prefix and suffix, if it holds one as AppendNumber writes
// it with width.
std::optional<long long> NumberBetween(std::string_view name, std::string_view prefix,
                                       std::string_view suffix, int width);
// The number that the last component of a path in the output directory gives an output, if it
// is an output's name.
std::optional<long long> OutputNumberOf(const Settings& settings, std::string_view file_name);

}  // namespace seriesgen

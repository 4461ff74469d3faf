// Every message and warning the run tells the user is made here, one function a kind, so that
// the words of each kind are written once. The failures go on standard output, after the name
// of the output they concern; the warnings and what is not part of that record go on standard
// error, where TellStandardError puts the tool's name before them. The functions take plain
// texts and numbers, or the code of what the parts below found wrong, and return the text
// without its line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "files/template_tree.h"
#include "naming/name_pattern.h"
#include "rows/row.h"

namespace seriesgen {

// Why a file must not be written, as an output or as the manifest.
enum class Refusal { kNone, kInput, kStandardOutput, kManifest };

// "Unable to VERB WHAT: REASON": the shape of every failure told on standard output.
std::string UnableTo(std::string_view verb, std::string_view what, std::string_view reason);
// Of an output, or of the manifest, by its name.
std::string UnableToCreate(std::string_view name, std::string_view reason);
std::string UnableToRead(std::string_view name, std::string_view reason);
std::string UnableToWrite(std::string_view name, std::string_view reason);
// Of the table, the ScriptFile; verb is "open" or "read".
std::string UnableToUseTable(std::string_view verb, std::string_view table,
                             std::string_view reason);
// Of the template, or a file of the tree, the Base.
std::string UnableToUseTemplate(std::string_view verb, std::string_view base,
                                std::string_view reason);
// The tree could not be read, at the path of the fault.
std::string UnableToOpenTree(const TreeFault& fault);
// Of the output directory, the OutputDir; verb is "open" or "create".
std::string UnableToUseOutputDir(std::string_view verb, std::string_view directory,
                                 std::string_view reason);
// A row of the table, by its line as told ("ScriptFile runs.csv line 3", "the grid's row 3") and
// its number; or its header, which has no number (0).
std::string UnableToUseRow(std::string_view line_told, long long number, std::string_view wrong);
// An output whose name cannot be made from its row, told as its line.
std::string UnableToName(std::string_view line_told, std::string_view wrong);

// The reasons: the words of the codes that the parts below give, and those that several kinds
// share.
// Why a file is refused; not for kNone.
std::string RefusalReason(Refusal refusal);
// What is wrong with a row of the table, or with its header.
std::string RowFaultReason(const RowFault& fault);
// Why a value could not be computed.
std::string ComputeErrorReason(const ComputeError& error);
// What is wrong with a component of a row's name.
std::string NameFaultReason(const NameFault& fault);
// Why an input could not be read: it changed meanwhile, or the system's error.
std::string ReadFailureReason(const Error& error);
// The reason a template is missing, with the hint that BaseName, which ends in the extension
// here, names the template without it.
std::string WithoutExtensionHint(std::string_view reason, std::string_view base_name,
                                 std::string_view extension);
// Why a row's output is refused: the file is one that an earlier row of this run wrote, told by
// that output's name or, with a pattern, by its number.
std::string WrittenByThisRunName(std::string_view name);
std::string WrittenByThisRunNumber(long long number);
// Why a header cannot be used with a name pattern: it has no column of the pattern's {column}.
std::string NoColumnForPattern(std::string_view column);
// Why a directory may not be written: it lies inside the tree of root, where it would write
// among the templates.
std::string InsideTheTreeReason(std::string_view root);
// Why a file of a tree's row is not written through: it has other names, which may be another
// row's.
std::string OtherNamesReason();
// Why a directory of a tree's row is not used: a symbolic link is in its place.
std::string LinkInPlaceOfDirectoryReason();

// The warnings, each after "warning: ".
std::string WarnOfIgnoredArgument(std::string_view argument);

// The doubts that a sweep is probably wrong: warnings, or under --strict errors, which are the
// same words without "warning: ".
enum class Doubt { kWarning, kError };
// A placeholder found nowhere in where; the only one, or one of several.
std::string WarnOfPlaceholderFoundNowhere(std::string_view placeholder, std::string_view where,
                                          bool only_one, Doubt told);
// A placeholder that occurs again on line of the template where, after the occurrence replaced.
std::string WarnOfPlaceholderAgain(std::string_view placeholder, std::string_view where,
                                   uint64_t line, Doubt told);
// A placeholder whose occurrence replaced on line of the template where lies inside a longer
// word.
std::string WarnOfPlaceholderInsideWord(std::string_view placeholder, std::string_view where,
                                        uint64_t line, Doubt told);
// The table's first row, on line, whose fields are the placeholders' names.
std::string WarnOfNamesInFirstRow(std::string_view table, long long line, Doubt told);
// Why a run under --strict that found such doubts writes nothing; after them.
std::string StrictRefusal();
// A --link or --copy rule of the tree that decides for no file.
std::string WarnOfUnusedTreeRule(bool link, std::string_view glob, std::string_view base);
std::string WarnOfUnlockedDirectory(std::string_view directory);
std::string WarnOfUnlockedManifest(std::string_view manifest);
std::string WarnOfHeaderWithoutRows(std::string_view table, long long header_line);
std::string WarnOfNoHeaderLine(std::string_view table);
std::string WarnOfSelectionOfNoRow(std::string_view selection, std::string_view table_told);
// A condition that keeps no row of the table, which writes nothing.
std::string WarnOfConditionKeepingNoRow(std::string_view condition, std::string_view table_told);

// What the run says on standard error that is no warning.
// A run that waits for another's lock, on directory or on a directory above it.
std::string WaitingForDirectory(std::string_view directory, bool above);
std::string WaitingForManifest(std::string_view manifest);
// Standard output is the input at path, so that the run writes nothing.
std::string StandardOutputIsInput(std::string_view path);
std::string WriteErrorOnStandardOutput(std::string_view reason);
std::string WriteErrorOnManifest(std::string_view manifest, std::string_view reason);

}  // namespace seriesgen

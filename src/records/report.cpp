// The words of every message and warning the run tells.
#include "records/report.h"

#include <string>
#include <string_view>

#include "base/platform.h"

namespace seriesgen {

namespace {

std::string Warning(std::string_view text) { return "warning: " + std::string(text); }

// Only kWarning puts "warning: " before the text; with any other Doubt the text goes out bare, so
// each caller words it to stand in both forms.
std::string Told(std::string text, Doubt told) {
  return told == Doubt::kWarning ? Warning(text) : text;
}

// The common form of the two write errors at the end of the file, so that they differ only in what
// was written to.
std::string WriteErrorOn(std::string_view what, std::string_view reason) {
  return "write error on " + std::string(what) + ": " + std::string(reason);
}

// The reason alone, without the path at fault, which UnableToOpenTree puts before it; "it" in
// these texts is that path. Only kSystem reads the fault's error, and only kOneName its other
// name.
std::string TreeFaultReason(const TreeFault& fault) {
  switch (fault.kind) {
    case TreeFault::Kind::kSystem:
      return ErrorText(fault.error.code);
    case TreeFault::Kind::kNoDirectory:
      return "it is no directory";
    case TreeFault::Kind::kSpecialFile:
      return "it is no file, directory or symbolic link";
    case TreeFault::Kind::kNoFile:
      return "it holds no file";
    case TreeFault::Kind::kOneName:
      return "its name and that of " + fault.other +
             " differ only in case, which makes them one name on this system";
  }
  // Reached only by a value that is none of the kinds above. As the switch has no default, a
  // compiler that warns of unhandled enumerators can point here when a kind is added; the other
  // switches on a kind or a fault below are built alike.
  return {};
}

}  // namespace

// Every "Unable to" message is put together here, so verb must be a bare infinitive and reason a
// clause that reads on after the colon: "create", "a.txt" and "it is an input file" give "Unable
// to create a.txt: it is an input file". Nothing is quoted or escaped, and no line end is added.
std::string UnableTo(std::string_view verb, std::string_view what, std::string_view reason) {
  std::string text = "Unable to ";
  text.append(verb).append(" ").append(what).append(": ").append(reason);
  return text;
}

std::string UnableToCreate(std::string_view name, std::string_view reason) {
  return UnableTo("create", name, reason);
}

std::string UnableToRead(std::string_view name, std::string_view reason) {
  return UnableTo("read", name, reason);
}

std::string UnableToWrite(std::string_view name, std::string_view reason) {
  return UnableTo("write", name, reason);
}

// The table, the template and the output directory go by their names in the manual page.
std::string UnableToUseTable(std::string_view verb, std::string_view table,
                             std::string_view reason) {
  // The label becomes part of what the message names: "open" and "t.csv" give "Unable to open
  // ScriptFile t.csv: " and the reason.
  return UnableTo(verb, "ScriptFile " + std::string(table), reason);
}

std::string UnableToUseTemplate(std::string_view verb, std::string_view base,
                                std::string_view reason) {
  return UnableTo(verb, "Base " + std::string(base), reason);
}

// The tree is the Base of the message, or the file of it where the fault lies.
std::string UnableToOpenTree(const TreeFault& fault) {
  // The verb is "open" for every kind of fault, also where the tree was reached but holds no file;
  // the reason after the colon tells them apart.
  return UnableToUseTemplate("open", fault.path, TreeFaultReason(fault));
}

std::string UnableToUseOutputDir(std::string_view verb, std::string_view directory,
                                 std::string_view reason) {
  return UnableTo(verb, "OutputDir " + std::string(directory), reason);
}

// Every line of the table counts, from 1, so that the user finds the one told; the row's number
// is the one that --rows takes and that names its output.
std::string UnableToUseRow(std::string_view line_told, long long number, std::string_view wrong) {
  std::string what(line_told);
  if (number > 0) what += " (row " + std::to_string(number) + ")";
  return UnableTo("use", what, wrong);
}

std::string UnableToName(std::string_view line_told, std::string_view wrong) {
  return UnableTo("name the output of", line_told, wrong);
}

std::string RefusalReason(Refusal refusal) {
  switch (refusal) {
    case Refusal::kInput:
      return "it is an input file";
    case Refusal::kStandardOutput:
      return "it is standard output";
    case Refusal::kManifest:
      return "it is the manifest";
    // kNone is no refusal and has no words: it leaves the switch for the empty text below, which
    // would end a message at its colon. Ask for a reason only once there is a refusal.
    case Refusal::kNone:
      break;
  }
  return {};
}

// The counts in the singular where one is one: "1 field for 2 columns".
std::string RowFaultReason(const RowFault& fault) {
  // Each kind reads only the members of the fault that belong to it: the two counts for
  // kFieldCount, column for the repeated, unknown and computed names, computed and error for a
  // computation. The others need not be set.
  switch (fault.kind) {
    case RowFault::Kind::kUnclosedQuote:
      return "a quoted field is not closed on its line";
    case RowFault::Kind::kTextAfterQuote:
      return "text follows a closing quote";
    case RowFault::Kind::kFieldCount:
      // Each count picks its own ending, and 0 takes the plural: 0 fields and 1 column give "0
      // fields for 1 column". The parentheses are needed, as + binds tighter than ?: and would
      // draw the text before it into the condition.
      return std::to_string(fault.fields) + (fault.fields == 1 ? " field for " : " fields for ") +
             std::to_string(fault.columns) + (fault.columns == 1 ? " column" : " columns");
    case RowFault::Kind::kRepeatedColumn:
      return "the column name " + fault.column + " is repeated";
    case RowFault::Kind::kNoColumnName:
      return "no column has a name";
    case RowFault::Kind::kComputation:
      // An empty computed means that the fault lies in the --where condition, and otherwise it is
      // the name that -e computes. A division by zero in the condition gives "computing --where: a
      // division by zero", in a column C "computing C: a division by zero".
      return "computing " + (fault.computed.empty() ? "--where" : fault.computed) + ": " +
             ComputeErrorReason(fault.error);
    case RowFault::Kind::kUnknownName:
      // The same rule as for kComputation, but a computed name gets its option before it: "-e C
      // names {x}, which is no column", against "--where names {x}, which is no column".
      return (fault.computed.empty() ? "--where" : "-e " + fault.computed) + " names {" +
             fault.column + "}, which is no column";
    case RowFault::Kind::kComputedColumn:
      return "it has a column " + fault.column + ", which -e computes";
  }
  return {};
}

// Only the text of kNotANumber is taken from the error; the other reasons are fixed by the fault.
// The two limits are printed from their constants, so that the words follow when a limit is
// changed. RowFaultReason puts what was being computed before this.
std::string ComputeErrorReason(const ComputeError& error) {
  switch (error.fault) {
    case ComputeFault::kNotANumber:
      return "'" + error.text + "' is no number";
    case ComputeFault::kDivisionByZero:
      return "a division by zero";
    case ComputeFault::kZeroToNegativePower:
      return "0 to a negative power";
    case ComputeFault::kTooManyDigits:
      return "an exact value of more than " + std::to_string(kMaxDigits) + " digits";
    case ComputeFault::kLogOfNonPositive:
      return "the logarithm of a number that is not above 0";
    case ComputeFault::kSqrtOfNegative:
      return "the square root of a negative number";
    case ComputeFault::kNegativeBase:
      return "a power that is not whole of a negative number";
    case ComputeFault::kBeyondDoubles:
      return "a result beyond the range of a double";
    case ComputeFault::kAngleTooLarge:
      return "an angle over " + std::to_string(kMaxAngle) + " in magnitude";
  }
  return {};
}

std::string NameFaultReason(const NameFault& fault) {
  // made is what came out for the component, and may be empty or end in blanks; the quotes let
  // that be seen in the message.
  const std::string quoted = "'" + fault.made + "'";
  switch (fault.kind) {
    case NameFault::Kind::kNoFile:
      return fault.component + " gives the component " + quoted;
    case NameFault::Kind::kTooLong:
      // A name this long is told by its length instead of its text. The length is in bytes, not
      // characters: 130 letters that take two bytes each in UTF-8 are told as 260 bytes.
      return fault.component + " gives a component of " + std::to_string(fault.made.size()) +
             " bytes, longer than 255";
    case NameFault::Kind::kDevice:
      return fault.component + " gives the component " + quoted + ", the name of a device";
  }
  return {};
}

std::string ReadFailureReason(const Error& error) {
  // A changed input is found by the kind of the error, not by its code, so the kind is tested
  // first and the system's text is used only for the rest.
  return error.what == Error::What::kInputChanged ? "it changed while it was read"
                                                  : ErrorText(error.code);
}

std::string WithoutExtensionHint(std::string_view reason, std::string_view base_name,
                                 std::string_view extension) {
  // base_name must end in a dot and extension, which is not checked here; the 1 is that dot. For
  // "job.sh" and "sh", 6 - 2 - 1 leaves the 3 bytes of "job". The stem is a view into base_name
  // and is copied into the result below.
  const std::string_view stem = base_name.substr(0, base_name.size() - extension.size() - 1);
  // The hint follows the reason in parentheses: "(BaseName names the template without .sh: job for
  // job.sh)".
  return std::string(reason) + " (BaseName names the template without ." + std::string(extension) +
         ": " + std::string(stem) + " for " + std::string(base_name) + ")";
}

std::string WrittenByThisRunName(std::string_view name) {
  return "it is " + std::string(name) + ", written by this run";
}

// Built on the named form, so that both read alike: number 7 gives "it is the output of number 7,
// written by this run".
std::string WrittenByThisRunNumber(long long number) {
  return WrittenByThisRunName("the output of number " + std::to_string(number));
}

std::string NoColumnForPattern(std::string_view column) {
  // The copy is made once because the name is used twice: column N gives "it names no column N,
  // which the name pattern's {N} takes".
  const std::string name(column);
  return "it names no column " + name + ", which the name pattern's {" + name + "} takes";
}

std::string InsideTheTreeReason(std::string_view root) {
  return "it lies inside the template tree " + std::string(root);
}

std::string OtherNamesReason() { return "it has other names, which may be another row's"; }

std::string LinkInPlaceOfDirectoryReason() {
  return "it is a symbolic link, not a directory of the row";
}

std::string WarnOfIgnoredArgument(std::string_view argument) {
  return Warning("the argument " + std::string(argument) + " after TableName is ignored");
}

// Of several, one may occur and still be hidden by a longer one that starts where it does.
std::string WarnOfPlaceholderFoundNowhere(std::string_view placeholder, std::string_view where,
                                          bool only_one, Doubt told) {
  const std::string in(where);
  // only_one picks the consequence as well as the complaint: when the sole placeholder is missing,
  // nothing is filled in and each file is a copy, while with several only this one's column is
  // lost. "Replaced nowhere" also holds for one that occurs but is hidden by a longer one.
  return Told(std::string(placeholder) +
                  (only_one ? " does not occur in " + in + "; every file is a copy of it"
                            : " is replaced nowhere in " + in + "; its column fills nothing"),
              told);
}

std::string WarnOfPlaceholderAgain(std::string_view placeholder, std::string_view where,
                                   uint64_t line, Doubt told) {
  // line counts in where, the text being filled, and not in the table. The first occurrence on
  // that line is still replaced; the message is about those after it.
  return Told(std::string(placeholder) + " occurs again on line " + std::to_string(line) + " of " +
                  std::string(where) +
                  " after the one replaced; only the first on a line is replaced",
              told);
}

std::string WarnOfPlaceholderInsideWord(std::string_view placeholder, std::string_view where,
                                        uint64_t line, Doubt told) {
  // Told of a replacement that does take place: x inside "max" is one. The text names -W as the
  // way to keep such words whole.
  return Told(std::string(placeholder) + " is replaced inside a longer word on line " +
                  std::to_string(line) + " of " + std::string(where) +
                  "; -W replaces whole words only",
              told);
}

std::string WarnOfNamesInFirstRow(std::string_view table, long long line, Doubt told) {
  return Told("ScriptFile " + std::string(table) + " line " + std::to_string(line) +
                  ", its first row, holds the names of the placeholders; give -H if it is the "
                  "header",
              told);
}

std::string StrictRefusal() {
  // Bare of "warning: ", unlike the doubts told as warnings, since it tells that the run writes
  // nothing.
  return "--strict: nothing is written, as the sweep is probably wrong";
}

std::string WarnOfUnusedTreeRule(bool link, std::string_view glob, std::string_view base) {
  // link tells which option the glob was given to, so that the message repeats the rule as the
  // user wrote it: "--link *.dat decides for no file of the tree base".
  return Warning(std::string(link ? "--link " : "--copy ") + std::string(glob) +
                 " decides for no file of the tree " + std::string(base));
}

std::string WarnOfUnlockedDirectory(std::string_view directory) {
  return Warning(std::string(directory) +
                 " cannot be locked; a run that writes into it at the same time is not kept out");
}

std::string WarnOfUnlockedManifest(std::string_view manifest) {
  return Warning("the manifest " + std::string(manifest) +
                 " cannot be locked; a run that writes it at the same time is not kept out");
}

std::string WarnOfHeaderWithoutRows(std::string_view table, long long header_line) {
  // Here the header was found and its line can be told; a table without even a header has
  // WarnOfNoHeaderLine, which has no line to tell.
  return Warning("ScriptFile " + std::string(table) + " has its header on line " +
                 std::to_string(header_line) + " and no row after it; no file is written");
}

std::string WarnOfNoHeaderLine(std::string_view table) {
  return Warning("ScriptFile " + std::string(table) + " has no header line; no file is written");
}

std::string WarnOfSelectionOfNoRow(std::string_view selection, std::string_view table_told) {
  // table_told goes in as the caller words it: unlike the two warnings above, this one and the
  // next put no "ScriptFile" before it, so the caller must include the label if it is wanted.
  return Warning(std::string(selection) + " selects no row of " + std::string(table_told) +
                 "; no file is written");
}

std::string WarnOfConditionKeepingNoRow(std::string_view condition, std::string_view table_told) {
  return Warning(std::string(condition) + " keeps no row of " + std::string(table_told) +
                 "; no file is written");
}

std::string WaitingForDirectory(std::string_view directory, bool above) {
  const std::string where(directory);
  // With above set, the other run writes into a parent and not into the directory itself: for
  // "out/a" the text reads "a directory above out/a". It is a notice of waiting, not a warning,
  // and has no prefix.
  return "waiting for another run that writes into " +
         (above ? "a directory above " + where : where) + " to end";
}

std::string WaitingForManifest(std::string_view manifest) {
  return "waiting for another run that writes the manifest " + std::string(manifest) + " to end";
}

std::string StandardOutputIsInput(std::string_view path) {
  // The path is that of the input, as standard output has no name of its own to tell the user
  // which file is meant.
  return "standard output is the input file " + std::string(path) + "; nothing is written";
}

std::string WriteErrorOnStandardOutput(std::string_view reason) {
  return WriteErrorOn("standard output", reason);
}

std::string WriteErrorOnManifest(std::string_view manifest, std::string_view reason) {
  // The manifest's name is told because the user chose it; with name m.csv the message starts
  // "write error on the manifest m.csv: ".
  return WriteErrorOn("the manifest " + std::string(manifest), reason);
}

}  // namespace seriesgen

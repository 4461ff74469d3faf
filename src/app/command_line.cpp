// The command line: checks the arguments, writes the credit line and runs the table.
#include "app/command_line.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/platform.h"
#include "base/text.h"
#include "rows/computed_rows.h"
#include "rows/row_splitter.h"

namespace seriesgen {

namespace {

enum class OptionId {
  kHelp,
  kVersion,
  kExtension,
  kWidth,
  kOutputDir,
  kDelimiter,
  kHeader,
  kManifest,
  kDryRun,
  kCompare,
  kName,
  kTree,
  kCopy,
  kLink,
  kRows,
  kShard,
  kGrid,
  kZip,
  kRandom,
  kSample,
  kSeed,
  kPrintTable,
  kStderr,
  kChanged,
  kVerbose,
  kProgress,
  kWord,
  kStrict,
  kSet,
  kWhere,
  kJobs
};

struct Option {
  OptionId id;
  const char* long_name;
  char short_name;  // 0 when there is none
  bool takes_value;
};

constexpr Option kOptions[] = {{OptionId::kHelp, "help", 'h', false},
                               {OptionId::kVersion, "version", 0, false},
                               {OptionId::kExtension, "extension", 'x', true},
                               {OptionId::kWidth, "width", 'w', true},
                               {OptionId::kOutputDir, "output-dir", 'o', true},
                               {OptionId::kDelimiter, "delimiter", 'd', true},
                               {OptionId::kHeader, "header", 'H', false},
                               {OptionId::kManifest, "manifest", 'm', true},
                               {OptionId::kDryRun, "dry-run", 'n', false},
                               {OptionId::kCompare, "compare", 'C', false},
                               {OptionId::kName, "name", 'p', true},
                               {OptionId::kTree, "tree", 'T', false},
                               {OptionId::kCopy, "copy", 0, true},
                               {OptionId::kLink, "link", 0, true},
                               {OptionId::kRows, "rows", 0, true},
                               {OptionId::kShard, "shard", 0, true},
                               {OptionId::kGrid, "grid", 'g', true},
                               {OptionId::kZip, "zip", 'z', true},
                               {OptionId::kRandom, "random", 'r', true},
                               {OptionId::kSample, "sample", 0, true},
                               {OptionId::kSeed, "seed", 0, true},
                               {OptionId::kPrintTable, "print-table", 0, false},
                               {OptionId::kStderr, "stderr", 'E', false},
                               {OptionId::kChanged, "changed", 0, false},
                               {OptionId::kVerbose, "verbose", 'v', false},
                               {OptionId::kProgress, "progress", 0, false},
                               {OptionId::kWord, "word", 'W', false},
                               {OptionId::kStrict, "strict", 0, false},
                               {OptionId::kSet, "set", 'e', true},
                               {OptionId::kWhere, "where", 0, true},
                               {OptionId::kJobs, "jobs", 'j', true}};

const Option* FindOption(std::string_view long_name, char short_name) {
  for (const Option& option : kOptions) {
    if (short_name != 0 ? option.short_name == short_name : long_name == option.long_name) {
      return &option;
    }
  }
  return nullptr;
}

// An option as the command line writes it ("-x" or "--extension"), the option it names, if any,
// and its value, if it has one; arg is the whole argument it stands in.
struct OptionWord {
  const Option* option;
  std::string shown;
  std::optional<std::string> value;
  bool is_long;
  std::string_view arg;
};

// An argument that starts with "--", with the value written into it ("--extension=gjf").
OptionWord SplitLongOption(std::string_view arg) {
  const size_t equals = arg.find('=');
  OptionWord word{nullptr, std::string(arg.substr(0, equals)), std::nullopt, true, arg};
  word.option = FindOption(std::string_view(word.shown).substr(2), 0);
  if (equals != std::string_view::npos) word.value = arg.substr(equals + 1);
  return word;
}

// The letter at arg[at] of an argument of short options; one that takes a value takes the rest
// of the argument, where anything is left of it ("-xgjf", "-Cmm.csv").
OptionWord SplitShortOption(std::string_view arg, size_t at) {
  OptionWord word{FindOption({}, arg[at]), std::string{'-', arg[at]}, std::nullopt, false, arg};
  if (word.option != nullptr && word.option->takes_value && at + 1 < arg.size()) {
    word.value = arg.substr(at + 1);
  }
  return word;
}

// "-" alone is a name, and "--" ends the options.
bool IsOptionWord(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-' && arg != "--"; }

// An option that takes a value and has none in its own argument takes the next argument, unless
// there is none; next moves past it.
void TakeValue(const std::vector<std::string>& arguments, size_t& next, OptionWord& word) {
  if (word.option != nullptr && word.option->takes_value && !word.value &&
      next < arguments.size()) {
    word.value = arguments[next++];
  }
}

// Hands the options of the argument at arguments[next] to visit, which returns false to stop the
// reading, and moves next past the arguments they take; returns false when visit did. A long
// option stands alone; short ones are bundled as getopt bundles them: -Hn is -H -n, and the first
// that takes a value ends the bundle, with the rest of the argument (-Cmm.csv) or, where nothing
// is left of it, the next argument (-Cm m.csv).
template <class Visit>
bool TakeOptions(const std::vector<std::string>& arguments, size_t& next, Visit visit) {
  const std::string_view arg = arguments[next++];
  if (arg[1] == '-') {
    OptionWord word = SplitLongOption(arg);
    TakeValue(arguments, next, word);
    return visit(word);
  }
  for (size_t at = 1; at < arg.size(); ++at) {
    OptionWord word = SplitShortOption(arg, at);
    TakeValue(arguments, next, word);
    if (!visit(word)) return false;
    if (word.option != nullptr && word.option->takes_value) break;
  }
  return true;
}

// How many names the options before them ask for: BaseName, VariableName and TableName; with -H
// BaseName and TableName; with a grid BaseName alone, or none when it is only printed.
struct NameForm {
  bool header = false;
  bool grid = false;
  bool print_table = false;

  void See(const OptionWord& word) {
    if (word.option == nullptr) return;
    header = header || word.option->id == OptionId::kHeader;
    grid = grid || word.option->id == OptionId::kGrid || word.option->id == OptionId::kZip ||
           word.option->id == OptionId::kRandom;
    print_table = print_table || word.option->id == OptionId::kPrintTable;
  }
  size_t Names() const { return grid ? (print_table ? 0 : 1) : header ? 2 : 3; }
};

// Reads the command line in its order, handing each option word to read_option, which returns
// false to stop the reading. The options come first, up to "--" or the first argument that is no
// option, which starts the names; as many names as the options before them ask for follow,
// whatever they start with; after the last name, options again, so that one given there counts
// as much as one given before. "--" ends the options wherever it stands. Returns the names and
// after them the arguments that are neither, as far as the reading went.
template <class ReadOption>
std::vector<std::string> ReadArguments(const std::vector<std::string>& arguments,
                                       ReadOption read_option) {
  std::vector<std::string> names;
  NameForm form;
  std::optional<size_t> names_asked;  // once the names have started
  bool options_ended = false;
  for (size_t next = 1; next < arguments.size();) {
    const std::string& arg = arguments[next];
    const bool in_names = names_asked && names.size() < *names_asked;
    if (!in_names && !options_ended && arg == "--") {
      options_ended = true;
      ++next;
    } else if (in_names || options_ended || !IsOptionWord(arg)) {
      if (!names_asked) names_asked = form.Names();
      names.push_back(arg);
      ++next;
    } else if (!TakeOptions(arguments, next, [&](const OptionWord& word) {
                 if (!names_asked) form.See(word);
                 return read_option(word);
               })) {
      break;
    }
  }
  return names;
}

// Whether the command line holds one of the options among its options, wherever it stands
// there: a command line with -H names two files, one with a grid a single one, and its usage
// line says so. An option's value or a name is no option.
bool Holds(const std::vector<std::string>& arguments, std::initializer_list<OptionId> ids) {
  bool held = false;
  ReadArguments(arguments, [&](const OptionWord& word) {
    held =
        word.option != nullptr && std::find(ids.begin(), ids.end(), word.option->id) != ids.end();
    return !held;
  });
  return held;
}

Parsed<int> ReadWidth(const std::string& value) {
  const Result<long long, NumberFault> number = ReadWholeNumber(value, 1, 18);
  if (!number.ok()) return std::string("it must be a number from 1 to 18");
  return static_cast<int>(*number);
}

// The writer threads: 0 is one for each processor that the process may run on.
Parsed<int> ReadJobs(const std::string& value) {
  const Result<long long, NumberFault> number = ReadWholeNumber(value, 0, 256);
  if (!number.ok()) return std::string("it must be a number from 0 to 256");
  return *number == 0 ? AvailableProcessors() : static_cast<int>(*number);
}

// A form of the command line: the option that chooses it, if one does, and the names it asks
// for, in their order.
struct UsageForm {
  std::string_view lead;
  std::span<const char* const> names;
};

constexpr const char* kThreeNames[] = {"BaseName", "VariableName", "TableName"};
constexpr const char* kHeaderNames[] = {"BaseName", "TableName"};
constexpr const char* kGridNames[] = {"BaseName"};
constexpr UsageForm kPlainForm{"", kThreeNames};
constexpr UsageForm kHeaderForm{"-H", kHeaderNames};
constexpr UsageForm kGridForm{"-g NAME=VALUES...", kGridNames};

// The usage line of a form; the help's shows where the other options go.
std::string UsageLine(const std::string& program, const UsageForm& form, bool with_options) {
  std::string line = "Usage: " + program;
  if (!form.lead.empty()) line.append(" ").append(form.lead);
  if (with_options) line += " [OPTION]...";
  for (const char* name : form.names) line.append(" ").append(name);
  return line;
}

std::string TryHelpLine(const std::string& program) {
  return "Try '" + program + " --help' for more information.";
}

constexpr const char* kHelp[] = {
    "Writes BaseName001.dat, BaseName002.dat, ..., one file for each value line of TableName,",
    "each a copy of the template BaseName.dat in which the first VariableName on every line is",
    "replaced by the value. Lines of TableName that start with ';' are comments. A TableName",
    "of - reads the table from standard input.",
    "",
    "Options, given before the names or after the last of them:",
    "  -x, --extension=EXT   the template is BaseName.EXT and the outputs BaseName001.EXT, ...",
    "                        (default dat; '' for none, without the dot)",
    "  -w, --width=N         number the outputs with at least N digits, 1 to 18 (default 3)",
    "  -o, --output-dir=DIR  write the outputs into DIR, which must exist",
    "  -p, --name=PATTERN    name each output by PATTERN, relative to DIR or the current",
    "                        directory, making its directories: {#} is the number, {#/K} the",
    "                        number divided by K, {NAME} the row's value of placeholder NAME,",
    "                        {{ and }} are braces (runs/{#}/INCAR, T{TEMP}/run.inp)",
    "  -d, --delimiter=SEP   each line of TableName is a row of fields separated by SEP (one",
    "                        character, 'tab', or ' ' for runs of blanks), and VariableName a",
    "                        comma-separated list of placeholders, one for each column",
    "  -H, --header          the first line of TableName names the columns, which are the",
    "                        placeholders; give only BaseName and TableName",
    "  -m, --manifest=FILE   write FILE, a CSV of each output's number, name and values",
    "  -n, --dry-run         print the names and what is wrong, and create or write nothing",
    "  -C, --compare         leave an output that already holds its bytes as it is, untouched",
    "      --changed         print the name of an output only where the run created it or",
    "                        changed its bytes",
    "  -E, --stderr          write the credit line, the usage lines and the messages to",
    "                        standard error, so that standard output holds the names alone",
    "  -v, --verbose         sum up the run on standard error at its end: the outputs written,",
    "                        unchanged and failed, and the rows that failed",
    "      --progress        keep a line of the rows done and the time left on standard error,",
    "                        where it is a terminal",
    "  -j, --jobs=N          write the outputs with N threads, 0 for one a processor (default",
    "                        1; up to 256), with the same result as one",
    "  -W, --word            replace a placeholder only as a whole word: with no letter, digit",
    "                        or '_' just before or after it",
    "      --strict          write nothing, and fail, where a warning says that the sweep is",
    "                        probably wrong (a placeholder found nowhere, again on a line or",
    "                        inside a longer word; a column that fills nothing; a header read",
    "                        as a row)",
    "  -T, --tree            BaseName is a directory of templates, written into each row's",
    "                        directory, which -p names (runs/{#}/)",
    "      --copy=GLOB       with -T, copy the files that GLOB matches as they are",
    "      --link=GLOB       with -T, link to the files that GLOB matches instead",
    "      --rows=LIST       write only the rows numbered in LIST (7,1001-2000,5-), each as a",
    "                        run of the whole table would",
    "      --shard=K/N       write only the rows numbered K, K+N, K+2N, ... (1 <= K <= N)",
    "  -g, --grid=NAME=VALUES",
    "                        make the table: each of VALUES for placeholder NAME with every",
    "                        row of the grids before it; VALUES is a list (a,b,c) of values,",
    "                        exact ranges START:STOP:STEP (0.1:0.5:0.1), lin(A,B,N) and",
    "                        log(A,B,N)",
    "  -z, --zip=NAME=VALUES a grid whose values go with those of the other -z, row by row",
    "  -r, --random=NAME=DIST",
    "                        a column sampled by --sample, one axis with the other -r:",
    "                        uniform(A,B), loguniform(A,B), normal(MU,SIGMA), int(A,B),",
    "                        choice(a,b,...)",
    "      --sample=DESIGN:N N points of the -r columns: random, lhs (Latin hypercube) or",
    "                        sobol",
    "      --seed=S          the seed of random and lhs (0 to 2^64-1; default 0)",
    "      --print-table     print the table that the grids make, as a CSV for -H, and exit",
    "  -e, --set=NAME=EXPR   a placeholder NAME whose value in each row is EXPR, computed",
    "                        exactly from the row's values ({NAME}, {#}, + - * / ^, == != < <=",
    "                        > >=, and, or, not, if(c,a,b), min, max, abs, floor, ceil,",
    "                        round(x,d), sig(x,n), pad(x,w), sqrt, exp, log, log10, sin, cos,",
    "                        tan), after the ones before it (DT=0.1/{N})",
    "      --where=EXPR      write only the rows for which EXPR, of their own values, is not 0",
    "                        ({T} > 300 and {P} <= 2); the rows kept are numbered from 1",
    "  -h, --help            print this help and exit",
    "      --version         print the version and exit",
    "  --                    end the options, so that the first name may start with '-' (the",
    "                        others are names whatever they start with); a word after the",
    "                        last name that is no option is ignored, and with -H or -g refused",
};

CommandLine Help(const std::string& program) {
  CommandLine command{Request::kHelp,
                      {},
                      {UsageLine(program, kPlainForm, true), UsageLine(program, kHeaderForm, true),
                       UsageLine(program, kGridForm, true)}};
  command.reply.insert(command.reply.end(), std::begin(kHelp), std::end(kHelp));
  return command;
}

// What is wrong, the usage line of the form the command line asks for, and where to read more.
CommandLine UsageError(const std::vector<std::string>& arguments, const std::string& program,
                       const std::string& complaint) {
  const UsageForm& form = Holds(arguments, {OptionId::kGrid, OptionId::kZip, OptionId::kRandom})
                              ? kGridForm
                          : Holds(arguments, {OptionId::kHeader})             ? kHeaderForm
                                                                              : kPlainForm;
  return {Request::kUsageError,
          {},
          {"seriesgen: " + complaint, UsageLine(program, form, false), TryHelpLine(program)}};
}

// The names that the form asks for after the ones given, every one named: "missing TableName",
// "missing VariableName and TableName", "missing BaseName, VariableName and TableName".
CommandLine MissingNames(const std::vector<std::string>& arguments, const std::string& program,
                         const UsageForm& form, size_t given) {
  std::string missing = "missing";
  for (size_t i = given; i < form.names.size(); ++i) {
    missing += i == given ? " " : i + 1 == form.names.size() ? " and " : ", ";
    missing += form.names[i];
  }
  return UsageError(arguments, program, missing);
}

// A placeholder that the pattern takes and neither a column nor a computed value fills, if any.
std::optional<std::string> NoPlaceholder(const Settings& settings) {
  if (!settings.pattern) return std::nullopt;
  for (const std::string& name : settings.pattern->Placeholders()) {
    if (std::find(settings.placeholders.begin(), settings.placeholders.end(), name) ==
            settings.placeholders.end() &&
        !settings.compute.IsComputed(name)) {
      return name;
    }
  }
  return std::nullopt;
}

// The names of the placeholders that the command line gives, and those of the pattern, are
// checked against the computed values once the names are read.
std::optional<CommandLine> CheckPlaceholders(const std::vector<std::string>& arguments,
                                             const std::string& program, const Settings& settings) {
  if (const Parsed<void> checked =
          CheckComputedNames(settings.compute, settings.header ? nullptr : &settings.placeholders);
      !checked.ok()) {
    return UsageError(arguments, program, checked.error());
  }
  if (settings.header) return std::nullopt;
  if (const std::optional<std::string> name = NoPlaceholder(settings)) {
    return UsageError(arguments, program,
                      "invalid name pattern: {" + *name + "} is no placeholder");
  }
  return std::nullopt;
}

// With a grid the command line names only the template, and with --print-table nothing.
CommandLine ReadGridNames(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& names, const std::string& program,
                          Settings settings) {
  if (const Parsed<void> finished = FinishGrid(*settings.grid); !finished.ok()) {
    return UsageError(arguments, program, finished.error());
  }
  if (settings.header || settings.delimiter) {
    return UsageError(arguments, program,
                      "the grid is the table: -H and -d have no meaning with -g, -z and -r");
  }
  if (settings.print_table) {
    if (!names.empty()) {
      return UsageError(arguments, program, "--print-table prints the grid: give no names");
    }
    if (!settings.selection.All()) {
      return UsageError(arguments, program,
                        "--print-table prints the whole grid: --rows and --shard choose decks");
    }
    // The table is read a line at a time, without its carriage returns.
    for (const GridColumn& column : settings.grid->columns) {
      const std::vector<std::string>& values =
          column.values.sampler
              ? settings.grid->sample.distributions[column.values.sampled].items
              : column.values.list;
      for (const std::string& value : values) {
        if (value.find_first_of("\r\n") != std::string::npos) {
          return UsageError(arguments, program,
                            "--print-table cannot write a value of " + column.name +
                                " that holds a line end: a table's value stands on one line");
        }
      }
    }
    for (const GridColumn& column : settings.grid->columns) {
      settings.placeholders.push_back(column.name);
    }
    if (std::optional<CommandLine> refused = CheckPlaceholders(arguments, program, settings)) {
      return std::move(*refused);
    }
    return {Request::kRun, std::move(settings), {}};
  }
  if (names.empty()) return MissingNames(arguments, program, kGridForm, 0);
  if (names.size() > 1) {
    return UsageError(arguments, program,
                      "with -g, -z or -r the grid is the table: give only BaseName");
  }
  settings.base_name = names[0];
  for (const GridColumn& column : settings.grid->columns) {
    settings.placeholders.push_back(column.name);
  }
  if (std::optional<CommandLine> refused = CheckPlaceholders(arguments, program, settings)) {
    return std::move(*refused);
  }
  return {Request::kRun, std::move(settings), {}};
}

// The names that follow the options: BaseName, VariableName and TableName, with the arguments
// after those that are no option ignored; or with a header, which names the placeholders,
// BaseName and TableName alone.
CommandLine ReadNames(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& names, const std::string& program,
                      bool stdin_closed, Settings settings) {
  if (settings.grid) return ReadGridNames(arguments, names, program, std::move(settings));
  if (settings.print_table) {
    return UsageError(arguments, program, "--print-table prints the table of a grid: give -g");
  }
  if (settings.header) {
    if (names.size() < 2) return MissingNames(arguments, program, kHeaderForm, names.size());
    if (names.size() > 2) {
      return UsageError(arguments, program,
                        "with -H the table's header names the placeholders: give only BaseName "
                        "and TableName");
    }
    settings.base_name = names[0];
    settings.table_name = names[1];
    settings.stdin_closed = stdin_closed;
    if (std::optional<CommandLine> refused = CheckPlaceholders(arguments, program, settings)) {
      return std::move(*refused);
    }
    return {Request::kRun, std::move(settings), {}};
  }
  if (names.size() < 3) return MissingNames(arguments, program, kPlainForm, names.size());
  if (names[1].empty()) {
    return {Request::kUsageError, {}, {"VariableName must not be empty", TryHelpLine(program)}};
  }
  settings.base_name = names[0];
  settings.variable_name = names[1];
  settings.table_name = names[2];
  settings.ignored_arguments.assign(names.begin() + 3, names.end());
  settings.stdin_closed = stdin_closed;
  if (!settings.delimiter) {
    settings.placeholders = {settings.variable_name};
  } else if (Parsed<std::vector<std::string>> listed = ParsePlaceholderList(settings.variable_name);
             listed.ok()) {
    settings.placeholders = std::move(*listed);
  } else {
    return UsageError(arguments, program,
                      "invalid VariableName '" + settings.variable_name + "': " + listed.error());
  }
  if (std::optional<CommandLine> refused = CheckPlaceholders(arguments, program, settings)) {
    return std::move(*refused);
  }
  return {Request::kRun, std::move(settings), {}};
}

// -T names each row's directory by -p, and its files keep their own names; --copy and --link
// choose among the files of a tree.
Parsed<void> CheckTreeOptions(const Settings& settings, const std::optional<std::string>& pattern,
                              bool extension_given) {
  if (settings.tree && !pattern) return std::string("with -T, -p must name each row's directory");
  if (settings.tree && extension_given) {
    return std::string("with -T the files of the tree keep their names: -x has no meaning");
  }
  if (!settings.tree && !settings.tree_rules.empty()) {
    return std::string("--copy and --link choose among the files of a tree: give -T");
  }
  return {};
}

// What the options read so far have set.
struct OptionsRead {
  Settings settings;
  std::optional<std::string> pattern_text;
  bool extension_given = false;
};

// Sets what one option word sets, or gives the reply that ends the reading instead.
std::optional<CommandLine> ReadOption(const std::vector<std::string>& arguments,
                                      const std::string& program, const OptionWord& word,
                                      OptionsRead& read) {
  if (word.option == nullptr) {
    const std::string_view shown = word.is_long ? word.arg : word.shown;
    return UsageError(arguments, program, "unknown option '" + std::string(shown) + "'");
  }
  if (!word.option->takes_value && word.value) {
    return UsageError(arguments, program, "option '" + word.shown + "' takes no value");
  }
  if (word.option->takes_value && !word.value) {
    return UsageError(arguments, program, "option '" + word.shown + "' needs a value");
  }
  Settings& settings = read.settings;
  const std::string value = word.value.value_or("");
  switch (word.option->id) {
    case OptionId::kHelp:
      return Help(program);
    case OptionId::kVersion:
      return CommandLine{Request::kVersion, {}, {kCreditLine}};
    case OptionId::kExtension:
      settings.extension = value;
      read.extension_given = true;
      break;
    case OptionId::kWidth: {
      const Parsed<int> width = ReadWidth(value);
      if (!width.ok()) {
        return UsageError(arguments, program, "invalid width '" + value + "': " + width.error());
      }
      settings.width = *width;
      break;
    }
    case OptionId::kJobs: {
      const Parsed<int> jobs = ReadJobs(value);
      if (!jobs.ok()) {
        return UsageError(arguments, program,
                          "invalid number of threads '" + value + "': " + jobs.error());
      }
      settings.jobs = *jobs;
      break;
    }
    case OptionId::kOutputDir:
      // An unset variable in a job script gives an empty value, which must not mean "beside
      // BaseName".
      if (value.empty()) {
        return UsageError(arguments, program, "invalid output directory '': it must not be empty");
      }
      settings.output_dir = value;
      break;
    case OptionId::kDelimiter: {
      const Parsed<Separator> separator = ParseSeparator(value);
      if (!separator.ok()) {
        return UsageError(arguments, program,
                          "invalid delimiter '" + value + "': " + separator.error());
      }
      settings.delimiter = *separator;
      break;
    }
    case OptionId::kHeader:
      settings.header = true;
      break;
    case OptionId::kManifest:
      if (value.empty())
        return UsageError(arguments, program, "invalid manifest '': it must not be empty");
      settings.manifest = value;
      break;
    case OptionId::kDryRun:
      settings.dry_run = true;
      break;
    case OptionId::kCompare:
      settings.compare = true;
      break;
    case OptionId::kName:
      read.pattern_text = value;
      break;
    case OptionId::kTree:
      settings.tree = true;
      break;
    case OptionId::kCopy:
    case OptionId::kLink:
      if (value.empty()) {
        return UsageError(arguments, program,
                          "invalid " + word.shown + " '': it must not be empty");
      }
      settings.tree_rules.push_back({value, word.option->id == OptionId::kLink});
      break;
    case OptionId::kGrid:
    case OptionId::kZip: {
      if (!settings.grid) settings.grid.emplace();
      if (const Parsed<void> added =
              AddGridColumn(*settings.grid, word.shown, value, word.option->id == OptionId::kZip);
          !added.ok()) {
        return UsageError(arguments, program,
                          "invalid " + word.shown + " '" + value + "': " + added.error());
      }
      break;
    }
    case OptionId::kRandom:
    case OptionId::kSample:
    case OptionId::kSeed: {
      if (!settings.grid) settings.grid.emplace();
      Grid& grid = *settings.grid;
      const Parsed<void> added = word.option->id == OptionId::kRandom
                                     ? AddSampledColumn(grid, word.shown, value)
                                 : word.option->id == OptionId::kSample ? SetSampleDesign(grid, value)
                                                                         : SetSampleSeed(grid, value);
      if (!added.ok()) {
        return UsageError(arguments, program,
                          "invalid " + word.shown + " '" + value + "': " + added.error());
      }
      break;
    }
    case OptionId::kPrintTable:
      settings.print_table = true;
      break;
    case OptionId::kStderr:
      settings.stderr_messages = true;
      break;
    case OptionId::kChanged:
      settings.changed_only = true;
      break;
    case OptionId::kVerbose:
      settings.verbose = true;
      break;
    case OptionId::kProgress:
      settings.progress = true;
      break;
    case OptionId::kWord:
      settings.whole_words = true;
      break;
    case OptionId::kStrict:
      settings.strict = true;
      break;
    case OptionId::kSet:
    case OptionId::kWhere: {
      const std::string shown = word.shown + " '" + value + "'";
      const Parsed<void> added = word.option->id == OptionId::kSet
                                     ? AddComputedValue(settings.compute, shown, value)
                                     : SetCondition(settings.compute, shown, value);
      if (!added.ok())
        return UsageError(arguments, program, "invalid " + shown + ": " + added.error());
      break;
    }
    case OptionId::kRows:
    case OptionId::kShard: {
      const Parsed<void> read_rows = word.option->id == OptionId::kRows
                                         ? ReadRowList(value, settings.selection)
                                         : ReadShard(value, settings.selection);
      if (!read_rows.ok()) {
        return UsageError(arguments, program,
                          "invalid " + word.shown + " '" + value + "': " + read_rows.error());
      }
      break;
    }
  }
  return std::nullopt;
}

CommandLine ReadWholeLine(const std::vector<std::string>& arguments, bool stdin_closed) {
  const std::string program = arguments.empty() ? "seriesgen" : arguments[0];
  OptionsRead read;
  std::optional<CommandLine> reply;
  const std::vector<std::string> names = ReadArguments(arguments, [&](const OptionWord& word) {
    reply = ReadOption(arguments, program, word, read);
    return !reply;
  });
  if (reply) return std::move(*reply);
  Settings& settings = read.settings;
  const std::optional<std::string>& pattern_text = read.pattern_text;
  if (const Parsed<void> checked = CheckTreeOptions(settings, pattern_text, read.extension_given);
      !checked.ok()) {
    return UsageError(arguments, program, checked.error());
  }
  if (pattern_text) {
    Parsed<NamePattern> pattern = ReadNamePattern(*pattern_text, SystemNameRules(), settings.tree);
    if (!pattern.ok()) {
      return UsageError(arguments, program,
                        "invalid name pattern '" + *pattern_text + "': " + pattern.error());
    }
    settings.pattern = std::move(*pattern);
  }
  // An absolute pattern has no place inside an output directory.
  if (settings.pattern && !settings.pattern->root.empty() && !settings.output_dir.empty()) {
    return UsageError(arguments, program,
                      "an absolute name pattern cannot be used with an output directory");
  }
  return ReadNames(arguments, names, program, stdin_closed, std::move(settings));
}

}  // namespace

const char* const kCreditLine =
    "seriesgen " SERIESGEN_VERSION " (released " SERIESGEN_RELEASE_DATE ")";

CommandLine ReadCommandLine(const std::vector<std::string>& arguments, bool stdin_closed) {
  CommandLine command = ReadWholeLine(arguments, stdin_closed);
  // Wherever -E stands, also past what the reading refused, the reply goes where it says.
  command.stderr_messages = Holds(arguments, {OptionId::kStderr});
  return command;
}

}  // namespace seriesgen

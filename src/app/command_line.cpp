// The command line: checks the arguments, writes the credit line and runs the table.
#include "app/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "base/platform.h"
#include "base/text.h"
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
  kPrintTable,
  kStderr,
  kChanged,
  kVerbose,
  kProgress,
  kWord,
  kStrict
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
                               {OptionId::kPrintTable, "print-table", 0, false},
                               {OptionId::kStderr, "stderr", 'E', false},
                               {OptionId::kChanged, "changed", 0, false},
                               {OptionId::kVerbose, "verbose", 'v', false},
                               {OptionId::kProgress, "progress", 0, false},
                               {OptionId::kWord, "word", 'W', false},
                               {OptionId::kStrict, "strict", 0, false}};

const Option* FindOption(std::string_view long_name, char short_name) {
  for (const Option& option : kOptions) {
    if (short_name != 0 ? option.short_name == short_name : long_name == option.long_name) {
      return &option;
    }
  }
  return nullptr;
}

// An argument that starts with "-": the option it names, if any, as it was written ("-x" or
// "--extension"), and the value written into the same argument ("-xgjf", "--extension=gjf").
struct OptionWord {
  const Option* option;
  std::string_view arg;
  std::string_view shown;
  std::optional<std::string> value;
  bool is_long;
};

OptionWord SplitOption(std::string_view arg) {
  OptionWord word;
  word.arg = arg;
  word.is_long = arg[1] == '-';
  const size_t equals = word.is_long ? arg.find('=') : std::string_view::npos;
  word.shown = word.is_long ? arg.substr(0, equals) : arg.substr(0, 2);
  word.option = word.is_long ? FindOption(word.shown.substr(2), 0) : FindOption({}, arg[1]);
  if (word.is_long && equals != std::string_view::npos) word.value = arg.substr(equals + 1);
  if (!word.is_long && arg.size() > 2) word.value = arg.substr(2);
  return word;
}

// "-" alone is a name, and "--" ends the options.
bool IsOptionWord(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-' && arg != "--"; }

// The option word at arguments[next] with its value, which may be the argument after it; next
// moves past both. An option that takes a value has none only when it is the last argument.
OptionWord TakeOption(const std::vector<std::string>& arguments, size_t& next) {
  OptionWord word = SplitOption(arguments[next]);
  if (word.option != nullptr && word.option->takes_value && !word.value &&
      next + 1 < arguments.size()) {
    word.value = arguments[++next];
  }
  ++next;
  return word;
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
    grid = grid || word.option->id == OptionId::kGrid || word.option->id == OptionId::kZip;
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
    } else {
      const OptionWord word = TakeOption(arguments, next);
      if (!names_asked) form.See(word);
      if (!read_option(word)) break;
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

std::string UsageLine(const std::string& program) {
  return "Usage: " + program + " BaseName VariableName TableName";
}

std::string HeaderUsageLine(const std::string& program) {
  return "Usage: " + program + " -H BaseName TableName";
}

std::string GridUsageLine(const std::string& program) {
  return "Usage: " + program + " -g NAME=VALUES... BaseName";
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
    "  -W, --word            replace a placeholder only as a whole word: with no letter, digit",
    "                        or '_' just before or after it",
    "      --strict          write nothing, and fail, where a warning says that the sweep is",
    "                        probably wrong (a placeholder found nowhere, again on a line or",
    "                        inside a longer word; a header read as a row)",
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
    "      --print-table     print the table that the grids make, as a CSV for -H, and exit",
    "  -h, --help            print this help and exit",
    "      --version         print the version and exit",
    "  --                    end the options, so that the first name may start with '-' (the",
    "                        others are names whatever they start with); a word after the",
    "                        last name that is no option is ignored, and with -H or -g refused",
};

CommandLine Help(const std::string& program) {
  CommandLine command{
      Request::kHelp, {}, {UsageLine(program), HeaderUsageLine(program), GridUsageLine(program)}};
  command.reply.insert(command.reply.end(), std::begin(kHelp), std::end(kHelp));
  return command;
}

// What is wrong, if anything more than the number of names, and the usage line of the form the
// command line asks for.
CommandLine UsageError(const std::vector<std::string>& arguments, const std::string& program,
                       const std::string& complaint = {}) {
  CommandLine command{Request::kUsageError, {}, {}};
  if (!complaint.empty()) command.reply.push_back(complaint);
  command.reply.push_back(Holds(arguments, {OptionId::kGrid, OptionId::kZip})
                              ? GridUsageLine(program)
                          : Holds(arguments, {OptionId::kHeader}) ? HeaderUsageLine(program)
                                                                  : UsageLine(program));
  return command;
}

CommandLine OptionError(const std::vector<std::string>& arguments, const std::string& program,
                        const std::string& complaint) {
  return UsageError(arguments, program, "seriesgen: " + complaint);
}

// A placeholder that the pattern takes and no column fills, if any.
std::optional<std::string> NoPlaceholder(const Settings& settings) {
  if (!settings.pattern) return std::nullopt;
  for (const std::string& name : settings.pattern->Placeholders()) {
    if (std::find(settings.placeholders.begin(), settings.placeholders.end(), name) ==
        settings.placeholders.end()) {
      return name;
    }
  }
  return std::nullopt;
}

// With a grid the command line names only the template, and with --print-table nothing.
CommandLine ReadGridNames(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& names, const std::string& program,
                          Settings settings) {
  if (const Parsed<void> finished = FinishGrid(*settings.grid); !finished.ok()) {
    return OptionError(arguments, program, finished.error());
  }
  if (settings.header || settings.delimiter) {
    return OptionError(arguments, program,
                       "the grid is the table: -H and -d have no meaning with -g and -z");
  }
  if (settings.print_table) {
    if (!names.empty()) {
      return OptionError(arguments, program, "--print-table prints the grid: give no names");
    }
    if (!settings.selection.All()) {
      return OptionError(arguments, program,
                         "--print-table prints the whole grid: --rows and --shard choose decks");
    }
    // The table is read a line at a time, without its carriage returns.
    for (const GridColumn& column : settings.grid->columns) {
      for (const std::string& value : column.values.list) {
        if (value.find_first_of("\r\n") != std::string::npos) {
          return OptionError(arguments, program,
                             "--print-table cannot write a value of " + column.name +
                                 " that holds a line end: a table's value stands on one line");
        }
      }
    }
    return {Request::kRun, std::move(settings), {}};
  }
  if (names.empty()) return UsageError(arguments, program);
  if (names.size() > 1) {
    return OptionError(arguments, program,
                       "with -g or -z the grid is the table: give only BaseName");
  }
  settings.base_name = names[0];
  for (const GridColumn& column : settings.grid->columns) {
    settings.placeholders.push_back(column.name);
  }
  if (const std::optional<std::string> name = NoPlaceholder(settings)) {
    return OptionError(arguments, program,
                       "invalid name pattern: {" + *name + "} is no placeholder");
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
    return OptionError(arguments, program, "--print-table prints the table of a grid: give -g");
  }
  if (settings.header) {
    if (names.size() < 2) return UsageError(arguments, program);
    if (names.size() > 2) {
      return OptionError(arguments, program,
                         "with -H the table's header names the placeholders: give only BaseName "
                         "and TableName");
    }
    settings.base_name = names[0];
    settings.table_name = names[1];
    settings.stdin_closed = stdin_closed;
    return {Request::kRun, std::move(settings), {}};
  }
  if (names.size() < 3) return UsageError(arguments, program);
  if (names[1].empty()) {
    return {Request::kUsageError, {}, {"VariableName must not be empty"}};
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
    return OptionError(arguments, program,
                       "invalid VariableName '" + settings.variable_name + "': " + listed.error());
  }
  if (const std::optional<std::string> name = NoPlaceholder(settings)) {
    return OptionError(arguments, program,
                       "invalid name pattern: {" + *name + "} is no placeholder");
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
  if (word.option == nullptr || (!word.option->takes_value && word.value && !word.is_long)) {
    return OptionError(arguments, program, "unknown option '" + std::string(word.arg) + "'");
  }
  if (!word.option->takes_value && word.value) {
    return OptionError(arguments, program,
                       "option '" + std::string(word.shown) + "' takes no value");
  }
  if (word.option->takes_value && !word.value) {
    return OptionError(arguments, program,
                       "option '" + std::string(word.shown) + "' needs a value");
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
        return OptionError(arguments, program, "invalid width '" + value + "': " + width.error());
      }
      settings.width = *width;
      break;
    }
    case OptionId::kOutputDir:
      // An unset variable in a job script gives an empty value, which must not mean "beside
      // BaseName".
      if (value.empty()) {
        return OptionError(arguments, program, "invalid output directory '': it must not be empty");
      }
      settings.output_dir = value;
      break;
    case OptionId::kDelimiter: {
      const Parsed<Separator> separator = ParseSeparator(value);
      if (!separator.ok()) {
        return OptionError(arguments, program,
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
        return OptionError(arguments, program, "invalid manifest '': it must not be empty");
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
        return OptionError(arguments, program,
                           "invalid " + std::string(word.shown) + " '': it must not be empty");
      }
      settings.tree_rules.push_back({value, word.option->id == OptionId::kLink});
      break;
    case OptionId::kGrid:
    case OptionId::kZip: {
      if (!settings.grid) settings.grid.emplace();
      if (const Parsed<void> added =
              AddGridColumn(*settings.grid, word.shown, value, word.option->id == OptionId::kZip);
          !added.ok()) {
        return OptionError(
            arguments, program,
            "invalid " + std::string(word.shown) + " '" + value + "': " + added.error());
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
    case OptionId::kRows:
    case OptionId::kShard: {
      const Parsed<void> read_rows = word.option->id == OptionId::kRows
                                         ? ReadRowList(value, settings.selection)
                                         : ReadShard(value, settings.selection);
      if (!read_rows.ok()) {
        return OptionError(
            arguments, program,
            "invalid " + std::string(word.shown) + " '" + value + "': " + read_rows.error());
      }
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

const char* const kCreditLine =
    "seriesgen " SERIESGEN_VERSION " (released " SERIESGEN_RELEASE_DATE ")";

CommandLine ReadCommandLine(const std::vector<std::string>& arguments, bool stdin_closed) {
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
    return OptionError(arguments, program, checked.error());
  }
  if (pattern_text) {
    Parsed<NamePattern> pattern = ReadNamePattern(*pattern_text, SystemNameRules(), settings.tree);
    if (!pattern.ok()) {
      return OptionError(arguments, program,
                         "invalid name pattern '" + *pattern_text + "': " + pattern.error());
    }
    settings.pattern = std::move(*pattern);
  }
  // An absolute pattern has no place inside an output directory.
  if (settings.pattern && !settings.pattern->root.empty() && !settings.output_dir.empty()) {
    return OptionError(arguments, program,
                       "an absolute name pattern cannot be used with an output directory");
  }
  return ReadNames(arguments, names, program, stdin_closed, std::move(settings));
}

}  // namespace seriesgen

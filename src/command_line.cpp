// The command line: checks the arguments, writes the credit line and runs the table.
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seriesgen.h"

namespace seriesgen {

namespace {

// Also the status when standard output could not be written and nothing else went wrong.
constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;

// Ends the output and gives the process its exit status. A write error turns 0 into 1 but leaves
// another status as it is, so a usage error still exits with 2.
int Finish(StandardOutput& out, int status) {
  if (out.Finish()) return status;
  TellStandardError("write error on standard output: " + ErrorText(out.error()));
  return status == 0 ? kStatusFailure : status;
}

enum class Request { kRun, kHelp, kVersion, kUsageError };

// ApplyValue tells options apart by short_name, so one that takes a value needs a letter of its
// own.
struct Option {
  const char* long_name;
  char short_name;  // 0 when there is none
  bool takes_value;
};

// ReadOptions takes a valueless option other than 'h' for the version request, so another such
// entry here would need its own test there.
constexpr Option kOptions[] = {{"help", 'h', false},
                               {"version", 0, false},
                               {"extension", 'x', true},
                               {"width", 'w', true},
                               {"output-dir", 'o', true}};

// Searches by the letter, or by the long name when short_name is 0. Names must match whole: "wid"
// does not find "width".
const Option* FindOption(std::string_view long_name, char short_name) {
  for (const Option& option : kOptions) {
    if (short_name != 0 ? option.short_name == short_name : long_name == option.long_name) {
      return &option;
    }
  }
  return nullptr;
}

// Takes an option's value into state; false with a complaint when it is not one.
bool ApplyValue(const Option& option, const std::string& value, RunState& state,
                std::string& complaint) {
  switch (option.short_name) {
    case 'x':
      // An empty value is accepted here, unlike for the output directory: it means no extension.
      state.Extension = value;
      return true;
    case 'o':
      // An unset variable in a job script gives an empty value, which must not mean "beside
      // BaseName".
      if (value.empty()) {
        complaint = "invalid output directory '': it must not be empty";
        return false;
      }
      state.OutputDir = value;
      return true;
    default: {
      int width = 0;
      const char* const end = value.data() + value.size();
      // from_chars skips no blanks and takes no plus sign, and stop == end refuses trailing text
      // such as "3x". "007" gives 7; "-5" is read but fails the range, and a number too large for
      // int comes back as an error.
      const auto [stop, error] = std::from_chars(value.data(), end, width);
      if (error == std::errc() && stop == end && width >= 1 && width <= 18) {
        state.Width = width;
        return true;
      }
      complaint = "invalid width '" + value + "': it must be a number from 1 to 18";
      return false;
    }
  }
}

// Reads the options, which come before the names, into state; first_name is then the index of
// the first name. "--" ends the options, and so does the first argument that is not one ("-"
// alone is a name).
Request ReadOptions(int argc, char** argv, RunState& state, int& first_name,
                    std::string& complaint) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    const bool is_long = arg[1] == '-';
    // "--width=5" has its '=' at 7, so shown is "--width" and the value "5". Short options have no
    // '=' form: "-w5" gives "5", but "-w=5" gives "=5", which is no width.
    const size_t equals = is_long ? arg.find('=') : std::string_view::npos;
    const std::string_view shown = is_long ? arg.substr(0, equals) : arg.substr(0, 2);
    const Option* option = is_long ? FindOption(shown.substr(2), 0) : FindOption({}, arg[1]);
    std::optional<std::string> value;
    // "--extension=" sets an empty value, which differs from none: only a missing value makes the
    // next argument be taken.
    if (is_long && equals != std::string_view::npos) value = arg.substr(equals + 1);
    if (!is_long && arg.size() > 2) value = arg.substr(2);
    // Short options cannot be bundled, so "-hx" is unknown as a whole, while "--help=x" goes on to
    // the more exact complaint below.
    if (option == nullptr || (!option->takes_value && value && !is_long)) {
      complaint = "unknown option '" + std::string(arg) + "'";
      return Request::kUsageError;
    }
    if (!option->takes_value && value) {
      complaint = "option '" + std::string(shown) + "' takes no value";
      return Request::kUsageError;
    }
    // Help and version end the reading at once, so the arguments after them are not checked.
    if (option->short_name == 'h') return Request::kHelp;
    if (!option->takes_value) return Request::kVersion;
    if (!value) {
      if (i + 1 == argc) {
        complaint = "option '" + std::string(shown) + "' needs a value";
        return Request::kUsageError;
      }
      // The next argument is the value whatever it looks like: in "-x --" the "--" becomes the
      // extension and does not end the options.
      value = argv[++i];
    }
    if (!ApplyValue(*option, *value, state, complaint)) return Request::kUsageError;
  }
  first_name = i;
  return Request::kRun;
}

std::string UsageLine(const char* program) {
  return std::string("Usage: ") + program + " BaseName VariableName TableName";
}

// The defaults and the range of the width are repeated here as text, so a change to ApplyValue's
// limits must be made here too.
constexpr const char* kHelp[] = {
    "Writes BaseName001.dat, BaseName002.dat, ..., one file for each value line of TableName,",
    "each a copy of the template BaseName.dat in which the first VariableName on every line is",
    "replaced by the value. Lines of TableName that start with ';' are comments. A TableName",
    "of - reads the table from standard input.",
    "",
    "Options, given before the names:",
    "  -x, --extension=EXT   the template is BaseName.EXT and the outputs BaseName001.EXT, ...",
    "                        (default dat; '' for none, without the dot)",
    "  -w, --width=N         number the outputs with at least N digits, 1 to 18 (default 3)",
    "  -o, --output-dir=DIR  write the outputs into DIR, which must exist",
    "  -h, --help            print this help and exit",
    "      --version         print the version and exit",
    "  --                    end the options, so that a name may start with '-'",
};

constexpr const char* kCreditLine =
    "seriesgen " SERIESGEN_VERSION " (released " SERIESGEN_RELEASE_DATE ")";

}  // namespace

int RunSeriesgen(int system_argc, char** system_argv) {
  const int closed = PrepareProcess();
  std::vector<std::string> arguments = Arguments(system_argc, system_argv);
  std::vector<char*> pointers;
  // The pointers refer to the strings' own buffers, so arguments must stay unchanged and alive as
  // long as argv is used.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  char** const argv = pointers.data();

  StandardOutput out(1);
  // Bit 1 of closed is for standard output and bit 0, used below, for standard input.
  if ((closed & 2) != 0) out.MarkBroken(EBADF);
  const char* const program = argc > 0 ? argv[0] : "seriesgen";
  RunState state;
  int first_name = argc;
  std::string complaint;
  switch (ReadOptions(argc, argv, state, first_name, complaint)) {
    case Request::kHelp:
      out.Line(UsageLine(program));
      for (const char* line : kHelp) out.Line(line);
      return Finish(out, 0);
    case Request::kVersion:
      out.Line(kCreditLine);
      return Finish(out, 0);
    case Request::kUsageError:
      out.Line("seriesgen: " + complaint);
      out.Line(UsageLine(program));
      return Finish(out, kStatusUsage);
    case Request::kRun:
      break;
  }
  char** const names = argv + first_name;
  // With no arguments at all, not even a program name, first_name is 1 and the difference -1,
  // which lands here too.
  if (argc - first_name < 3) {
    out.Line(UsageLine(program));
    return Finish(out, kStatusUsage);
  }
  if (names[1][0] == '\0') {
    out.Line("VariableName must not be empty");
    return Finish(out, kStatusUsage);
  }
  state.BaseName = names[0];
  state.VariableName = names[1];
  state.TableName = names[2];
  state.StdinClosed = (closed & 1) != 0;
  // state only points to out, which therefore has to outlive ProcessTable.
  state.Out = &out;
  out.Line(kCreditLine);
  const bool all_written = ProcessTable(state);
  // The status is 1 if ProcessTable reports failure, or if it succeeds but its output cannot be
  // written.
  const int status = Finish(out, all_written ? 0 : kStatusFailure);
  EndInterruptCleanup();
  return status;
}

}  // namespace seriesgen

// The tool's entry, from the arguments to the exit status.
#include "app/tool.h"

#include <cerrno>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/platform.h"
#include "files/file_system.h"
#include "records/interrupt.h"
#include "records/report.h"
#include "records/standard_output.h"
#include "rows/grid_rows.h"
#include "run/run_state.h"
#include "run/table_driver.h"

namespace seriesgen {

namespace {

constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;

// Closes standard output, which may report a failed write only now. A failure turns status 0 into
// 1, but a status that already tells of an error, such as 2, is kept.
int EndWith(StandardOutput& out, int status) {
  const Result<void> closed = out.Close();
  if (closed.ok()) return status;
  TellStandardError(WriteErrorOnStandardOutput(ErrorText(closed.error().code)));
  return status == 0 ? kStatusFailure : status;
}

// The run does not read them, but they may be a slip in the command line.
void WarnOfIgnoredArguments(const Settings& settings) {
  for (const std::string& arg : settings.ignored_arguments) {
    TellStandardError(WarnOfIgnoredArgument(arg));
  }
}

}  // namespace

int RunSeriesgen(int argc, char** argv) {
  // Comes before anything is opened, so that no file can take the number of a closed standard
  // descriptor.
  const int closed = PrepareProcess();
  const std::vector<std::string> arguments = Arguments(argc, argv);
  SystemFileSystem file_system;
  RunState run(file_system);
  StandardOutput& out = run.records.out;
  // Bit n stands for descriptor n, so 2 means standard output was closed. The null device now in
  // its place would swallow the lines without an error.
  if ((closed & 2) != 0) out.MarkBroken(Error{EBADF});
  const CommandLine command = ReadCommandLine(arguments, (closed & 1) != 0);
  // Must precede the first Tell, so that -E already holds for the reply to a usage error.
  run.records.Configure(command.stderr_messages, command.settings.changed_only);
  switch (command.request) {
    case Request::kHelp:
    case Request::kVersion:
      for (const std::string& line : command.reply) out.Line(line);
      return EndWith(out, 0);
    case Request::kUsageError:
      for (const std::string& line : command.reply) run.records.Tell(line);
      return EndWith(out, kStatusUsage);
    case Request::kRun:
      break;
  }
  // The table printed is a table, which a credit line would spoil.
  if (command.settings.print_table) {
    const Settings& settings = command.settings;
    const Result<long long, Row> printed = WriteGridTable(
        *settings.grid, settings.compute, [&](std::string_view line) { out.Line(line); });
    // A table without rows is still a success with status 0; only a condition that kept none is
    // worth a warning.
    if (printed.ok() && *printed == 0 && settings.compute.where) {
      out.Flush();
      TellStandardError(
          WarnOfConditionKeepingNoRow(settings.compute.where_shown, settings.TableTold()));
    }
    if (printed.ok()) return EndWith(out, 0);
    const Row& row = printed.error();
    // The rows printed before the faulty one go out first, ahead of the message about it.
    out.Flush();
    TellStandardError(
        UnableToUseRow(settings.LineTold(row.line), row.number, RowFaultReason(row.wrong)));
    return EndWith(out, kStatusFailure);
  }
  run.records.Tell(kCreditLine);
  WarnOfIgnoredArguments(command.settings);
  const bool all_written = ProcessTable(command.settings, run);
  const int status = EndWith(out, all_written ? 0 : kStatusFailure);
  // Called once standard output is closed, while run still exists.
  EndInterruptCleanup();
  return status;
}

}  // namespace seriesgen

// The command line: checks the arguments, writes the credit line and runs the table.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "seriesgen.h"

namespace seriesgen {

namespace {

constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;

// With a standard descriptor closed at start, the first file opened would take its number and
// receive what is meant for it; /dev/null takes those places instead.
void OccupyClosedStandardDescriptors() {
  int fd;
  do {
    fd = open("/dev/null", O_RDWR);
  } while (fd >= 0 && fd <= STDERR_FILENO);
  if (fd >= 0) close(fd);
}

int Finish(StandardOutput& out, int status) {
  if (out.Finish()) return status;
  const std::string message = std::string("seriesgen: write error on standard output: ") +
                              std::strerror(out.error()) + "\n";
  if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
    // Nothing is left to tell the user with; the exit status still says it.
  }
  return status == 0 ? kStatusFailure : status;
}

}  // namespace

int RunSeriesgen(int argc, char** argv) {
  const bool stdout_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
  OccupyClosedStandardDescriptors();
  // A failed write must come back as an error, not end the run halfway: a reader of standard
  // output that has gone away, or a file size limit, must not kill it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  StandardOutput out(STDOUT_FILENO);
  if (stdout_closed) out.MarkBroken(EBADF);
  if (argc < 4) {
    out.Line(std::string("Usage: ") + (argc > 0 ? argv[0] : "seriesgen") +
             " BaseName VariableName TableName");
    return Finish(out, kStatusUsage);
  }
  if (argv[2][0] == '\0') {
    out.Line("VariableName must not be empty");
    return Finish(out, kStatusUsage);
  }
  RunState state;
  state.BaseName = argv[1];
  state.VariableName = argv[2];
  state.TableName = argv[3];
  state.Out = &out;
  out.Line("seriesgen " SERIESGEN_VERSION " (released " SERIESGEN_RELEASE_DATE ")");
  const bool all_written = ProcessTable(state);
  return Finish(out, all_written ? 0 : kStatusFailure);
}

}  // namespace seriesgen

// Where the outputs are announced and the failures told.
#include "records/records.h"

namespace seriesgen {

void Records::Configure(bool messages_on_error, bool changed_only) {
  messages_on_error_ = messages_on_error;
  changed_only_ = changed_only;
  names_wait_ = messages_on_error || changed_only;
}

void Records::Announce(const std::string& name) {
  if (!names_wait_) {
    out.Line(name);
    return;
  }
  held_name_.assign(name);
  holding_ = true;
}

void Records::TellHeldName(bool told) {
  if (holding_ && told) out.Line(held_name_);
  holding_ = false;
}

void Records::Whole(bool changed) {
  TellHeldName(changed || !changed_only_);
  summary.Whole(changed);
}

void Records::Failed(long long row, std::string_view message) {
  Tell(message);
  summary.Failed(row);
}

// A failure of an output that waited is told by its message alone on standard error, which names
// the output where it concerns it; on standard output the name comes first, as it always has.
void Records::Tell(std::string_view message) {
  if (messages_on_error_) {
    TellHeldName(false);
    // The names before it go out first, so that where both streams go to one file (a job's log)
    // the message follows the names it follows in the run.
    out.Flush();
    WriteErrorLine(message);
    return;
  }
  TellHeldName(true);
  out.Line(message);
}

}  // namespace seriesgen

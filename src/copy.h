// The copy of the template with values in place of the placeholders on each line, found by
// scanning, or replayed from the plan: the occurrences that a first copy found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"
#include "result.h"
#include "span_writer.h"

namespace seriesgen {

// The offsets in the input of the placeholders' occurrences that a copy replaced, and which
// placeholder each is. Every file of a run is the same template with the same occurrences, so
// later files are written from these without searching the template again. At most kMaxKept are
// kept, so that memory stays bounded; past that only their number is counted and the template is
// searched each time.
class Occurrences {
 public:
  // Forgets what was recorded, for a copy of that many placeholders.
  void Clear(size_t placeholders);
  void Add(int64_t offset, uint32_t which);
  // Takes room for every offset that may be kept, so that adding them allocates nothing.
  void ReserveAll();
  // A copy of input_size bytes of input went through it whole, or did not.
  void MarkRecorded(bool whole, int64_t input_size) {
    recorded_ = whole;
    input_size_ = input_size;
  }
  // A copy went through the whole input and counted every occurrence.
  bool recorded() const { return recorded_; }
  // The occurrences of placeholder which.
  size_t count(size_t which) const { return counts_[which]; }
  bool usable() const { return recorded_ && count_ == offsets_.size(); }
  const std::vector<int64_t>& offsets() const { return offsets_; }
  const std::vector<uint32_t>& which() const { return which_; }
  // The size of a copy of the input recorded whole with the values of replacement.
  int64_t CopySize(const std::vector<std::string>& placeholders,
                   const std::vector<std::string_view>& values) const;

 private:
  static constexpr size_t kMaxKept = (1 << 20) / sizeof(int64_t);
  std::vector<int64_t> offsets_;
  std::vector<uint32_t> which_;
  std::vector<size_t> counts_;
  size_t count_ = 0;
  bool recorded_ = false;
  int64_t input_size_ = 0;
};

// The placeholders of a copy, none empty and none twice, and the values that replace them, one
// for one.
struct Replacement {
  const std::vector<std::string>& placeholders;
  const std::vector<std::string_view>& values;
};

// The copies below fail with an error that tells what failed: reading the input
// (Error::What::kReadingInput), writing the output (kWritingOutput), or the input, which is a
// file that changed while it was read (kInputChanged: the write of a span mapped from it
// faulted, or its size or time of change moved), so that what was written is not a copy of any
// one state of it.

// A copy into a sink that compares stops once the comparison differs, without recording a plan.

// Copies the input from where it stands to out, replacing occurrences of the placeholders by
// their values. Each line (which ends with its line feed, a part of it) is scanned from its start;
// at each position, of the placeholders not yet replaced on the line, the longest that starts
// there is replaced, and the scan goes on after it; values are never searched. With one
// placeholder that is its leftmost occurrence on each line. The bytes kept back while an
// occurrence may straddle two reads must leave room for more, so the reader's reach must exceed
// the longest placeholder; otherwise nothing is copied and the copy fails with EINVAL, as a read
// does. With record, the occurrences replaced are kept there, and it is marked recorded once the
// copy is done.
Result<void> CopyReplacing(LineReader& in, const Replacement& replacement, SpanWriter& out,
                           Occurrences* record = nullptr);

// Copies the input as CopyReplacing does, without searching it: the occurrences are those of the
// plan, which a copy of the same bytes recorded whole.
Result<void> CopyPlanned(LineReader& in, const Occurrences& plan, const Replacement& replacement,
                         SpanWriter& out);

// Copies the template from its start: from the plan when it is usable and the template is served
// from memory, and otherwise by scanning, recording into the plan until a copy has recorded it.
// A mapped template that loses its end while it is copied faults when the copy touches the lost
// pages; the copy then fails as one of a template that changed.
Result<void> CopyWholeTemplate(LineReader& in, const Replacement& replacement, SpanWriter& out,
                               Occurrences& plan);

}  // namespace seriesgen

// The copy of the template with a value in place of the placeholder's first occurrence on each
// line, found by scanning, or replayed from the plan: the occurrences that a first copy found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "line_reader.h"
#include "result.h"
#include "span_writer.h"

namespace seriesgen {

// The offsets in the input of the placeholder's occurrences that a copy replaced. Every file of a
// run is the same template with the same occurrences, so later files are written from these
// without searching the template again. At most kMaxKept are kept, so that memory stays bounded;
// past that only their number is counted and the template is searched each time.
class Occurrences {
 public:
  void Clear();
  void Add(int64_t offset);
  // Takes room for every offset that may be kept, so that adding them allocates nothing.
  void ReserveAll() { offsets_.reserve(kMaxKept); }
  void MarkRecorded(bool whole) { recorded_ = whole; }
  // A copy went through the whole input and counted every occurrence.
  bool recorded() const { return recorded_; }
  size_t count() const { return count_; }
  bool usable() const { return recorded_ && count_ == offsets_.size(); }
  const std::vector<int64_t>& offsets() const { return offsets_; }

 private:
  static constexpr size_t kMaxKept = (1 << 20) / sizeof(int64_t);
  std::vector<int64_t> offsets_;
  size_t count_ = 0;
  bool recorded_ = false;
};

// The copies below fail with an error that tells what failed: reading the input
// (Error::What::kReadingInput), writing the output (kWritingOutput), or the input, which is a
// file that changed while it was read (kInputChanged: the write of a span mapped from it
// faulted, or its size or time of change moved), so that what was written is not a copy of any
// one state of it.

// Copies the input from where it stands to out, replacing on each line the leftmost occurrence of
// placeholder (which must not be empty) by value; a line ends with its line feed, which is part
// of it. The bytes kept back while an occurrence may straddle two reads must leave room for more,
// so the reader's reach must exceed the placeholder's size; otherwise nothing is copied and the
// copy fails with EINVAL, as a read does. With record, the offsets of the occurrences replaced
// are kept there, and it is marked recorded once the copy is done.
Result<void> CopyReplacing(LineReader& in, std::string_view placeholder, std::string_view value,
                           SpanWriter& out, Occurrences* record = nullptr);

// Copies the input as CopyReplacing does, without searching it: the occurrences are those of the
// plan, which a copy of the same bytes recorded whole.
Result<void> CopyPlanned(LineReader& in, const Occurrences& plan, size_t placeholder_size,
                         std::string_view value, SpanWriter& out);

// Copies the template from its start: from the plan when it is usable and the template is served
// from memory, and otherwise by scanning, recording into the plan until a copy has recorded it.
// A mapped template that loses its end while it is copied faults when the copy touches the lost
// pages; the copy then fails as one of a template that changed.
Result<void> CopyWholeTemplate(LineReader& in, std::string_view placeholder, std::string_view value,
                               SpanWriter& out, Occurrences& plan);

}  // namespace seriesgen

// The copy of the template with a value in place of the placeholder's first occurrence on each
// line: found by scanning, or replayed from the occurrences that a first copy found.
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace seriesgen {

namespace {

// A search whose worst case is linear (glibc's memmem) steps byte by byte through the input for
// short placeholders, while memchr finds their first byte many bytes at a time. When that byte
// keeps turning up without the rest, the search goes on with the linear one.
const char* FindPlaceholder(std::string_view data, std::string_view placeholder) {
  constexpr int kMissesBeforeMemmem = 16;
  const char* at = data.data();
  const char* const end = data.data() + data.size();
  for (int misses = 0; static_cast<size_t>(end - at) >= placeholder.size(); ++misses) {
    if (misses == kMissesBeforeMemmem) {
      return FindBytes({at, static_cast<size_t>(end - at)}, placeholder);
    }
    at = static_cast<const char*>(
        std::memchr(at, placeholder[0], end - at - placeholder.size() + 1));
    if (at == nullptr) return nullptr;
    if (std::memcmp(at + 1, placeholder.data() + 1, placeholder.size() - 1) == 0) return at;
    ++at;
  }
  return nullptr;
}

// Copies data, the available input that starts at offset position, replacing the first
// occurrence of the placeholder on each line, and returns how much of it was used: all of it at
// the end of the input, otherwise all but the last bytes when they may begin an occurrence that
// more input completes. The bytes between two occurrences go out as one span; the offsets of the
// occurrences go to record when there is one.
size_t ReplaceInChunk(std::string_view data, int64_t position, bool at_end,
                      std::string_view placeholder, std::string_view value, bool& line_replaced,
                      Occurrences* record, SpanWriter& out) {
  const bool occurrence_ends_line = placeholder.back() == '\n';
  const char* const end = data.data() + data.size();
  const char* run = data.data();  // the first byte not yet written
  const char* at = run;           // the first byte not yet searched
  for (;;) {
    if (line_replaced) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (feed == nullptr) {
        at = end;
        break;
      }
      at = feed + 1;
      line_replaced = false;
    }
    const char* hit = FindPlaceholder({at, static_cast<size_t>(end - at)}, placeholder);
    if (hit == nullptr) {
      at = end - (at_end ? 0 : std::min<size_t>(placeholder.size() - 1, end - at));
      break;
    }
    out.Add({run, static_cast<size_t>(hit - run)});
    out.Add(value);
    if (record != nullptr) record->Add(position + (hit - data.data()));
    at = run = hit + placeholder.size();
    line_replaced = !occurrence_ends_line;
  }
  out.Add({run, static_cast<size_t>(at - run)});
  return at - data.data();
}

constexpr Error kInputChanged = {0, Error::What::kInputChanged};

Error ReadFailure(const Error& error) { return {error.code, Error::What::kReadingInput}; }

// A write from a mapping faults when the file has lost the pages it maps: that is the input
// changing, not the output failing.
Error WriteFailure(const LineReader& in, const Error& error) {
  if (in.mapped() && error.code == EFAULT) return kInputChanged;
  return {error.code, Error::What::kWritingOutput};
}

// Writes what is left and tells whether the input stayed as it was. A file cut inside its last
// mapped page reads as zeros there, and one that grew or was rewritten reads as neither state:
// only the size and the time of change tell.
Result<void> EndCopy(const LineReader& in, SpanWriter& out) {
  if (const Result<void> flushed = out.Flush(); !flushed.ok()) {
    return WriteFailure(in, flushed.error());
  }
  if (!in.Unchanged()) return kInputChanged;
  return {};
}

// Writes the spans added and makes more input available, before the next piece is copied: the
// spans may point into the reader's buffer, which the next read may overwrite.
Result<void> FlushAndFill(LineReader& in, SpanWriter& out) {
  if (const Result<void> flushed = out.Flush(); !flushed.ok()) {
    return WriteFailure(in, flushed.error());
  }
  if (const Result<void> filled = in.Fill(); !filled.ok()) return ReadFailure(filled.error());
  return {};
}

}  // namespace

void Occurrences::Clear() {
  offsets_.clear();
  count_ = 0;
  recorded_ = false;
}

void Occurrences::Add(int64_t offset) {
  if (count_++ < kMaxKept) offsets_.push_back(offset);
}

Result<void> CopyReplacing(LineReader& in, std::string_view placeholder, std::string_view value,
                           SpanWriter& out, Occurrences* record) {
  if (in.reach() <= placeholder.size()) return ReadFailure(Error{EINVAL});
  // A line feed ends a line, so a placeholder with one before its last byte never occurs on one
  // line, and the input is copied as it is.
  const size_t feed = placeholder.find('\n');
  const bool can_occur = feed == std::string_view::npos || feed == placeholder.size() - 1;
  bool line_replaced = false;
  if (record != nullptr) record->Clear();
  for (;;) {
    const std::string_view data = in.Available();
    if (can_occur) {
      in.Consume(ReplaceInChunk(data, in.position(), in.AtEnd(), placeholder, value, line_replaced,
                                record, out));
    } else {
      out.Add(data);
      in.Consume(data.size());
    }
    if (in.AtEnd()) break;
    if (const Result<void> filled = FlushAndFill(in, out); !filled.ok()) return filled;
  }
  const Result<void> copied = EndCopy(in, out);
  if (record != nullptr) record->MarkRecorded(copied.ok());
  return copied;
}

Result<void> CopyPlanned(LineReader& in, const Occurrences& plan, size_t placeholder_size,
                         std::string_view value, SpanWriter& out) {
  const std::vector<int64_t>& offsets = plan.offsets();
  auto next = offsets.begin();
  int64_t copy_from = 0;  // the input before it is written, or an occurrence left out
  for (;;) {
    const std::string_view data = in.Available();
    const int64_t start = in.position();
    const int64_t stop = start + static_cast<int64_t>(data.size());
    int64_t at = std::max(copy_from, start);
    // An occurrence may straddle two pieces of input; its rest is left out of the next one.
    while (next != offsets.end() && *next < stop && at <= stop) {
      out.Add(data.substr(at - start, *next - at));
      out.Add(value);
      at = *next + static_cast<int64_t>(placeholder_size);
      ++next;
    }
    if (at < stop) out.Add(data.substr(at - start));
    copy_from = at;
    in.Consume(data.size());
    if (in.AtEnd()) break;
    if (const Result<void> filled = FlushAndFill(in, out); !filled.ok()) return filled;
  }
  return EndCopy(in, out);
}

namespace {

Result<void> CopyTemplate(LineReader& in, std::string_view placeholder, std::string_view value,
                          SpanWriter& out, Occurrences& plan) {
  // The plan is replayed only over the bytes it was made from, which the run holds itself: a
  // file read again may have changed in ways that neither its size nor its times show.
  if (plan.usable() && in.from_memory()) {
    return CopyPlanned(in, plan, placeholder.size(), value, out);
  }
  return CopyReplacing(in, placeholder, value, out, plan.recorded() ? nullptr : &plan);
}

// What CopyTemplate is called with when it runs guarded, and what it returned.
struct GuardedCopy {
  LineReader& in;
  std::string_view placeholder;
  std::string_view value;
  SpanWriter& out;
  Occurrences& plan;
  Result<void> copied;
};

void RunCopy(void* context) {
  GuardedCopy& copy = *static_cast<GuardedCopy*>(context);
  copy.copied = CopyTemplate(copy.in, copy.placeholder, copy.value, copy.out, copy.plan);
}

}  // namespace

Result<void> CopyWholeTemplate(LineReader& in, std::string_view placeholder, std::string_view value,
                               SpanWriter& out, Occurrences& plan) {
  if (const Result<void> rewound = in.Rewind(); !rewound.ok()) {
    return ReadFailure(rewound.error());
  }
  if (!in.mapped()) return CopyTemplate(in, placeholder, value, out, plan);
  // The fault leaves the copy at once, from its handler. That is sound while the copy allocates
  // nothing and holds no lock: the plan has all its room before the copy starts, and the reader
  // and the writer work in buffers and mappings of their own. The run stops after such a fault.
  plan.ReserveAll();
  GuardedCopy copy = {in, placeholder, value, out, plan, {}};
  if (!RunGuarded(RunCopy, &copy)) return kInputChanged;
  return copy.copied;
}

}  // namespace seriesgen

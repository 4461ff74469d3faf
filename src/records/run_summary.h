// What became of the rows that the run took, counted as it goes, and the line that sums the run
// up at its end. The cleanup after an interruption writes that line too: every count is one that
// a handler may read at any moment, and the line is put together without allocating.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace seriesgen {

// The rows whose output failed, in the order the run meets them, which is increasing, kept as
// ranges. A handler may read them while a row is added: an array that grows is kept, not freed,
// until the rows are.
class FailedRows {
 public:
  void Add(long long row);
  size_t size() const { return count_; }
  // Puts the rows as --rows takes them, such as "3-5,9", piece by piece.
  template <class Put>
  void Write(const Put& put) const;

 private:
  struct Range {
    std::atomic<long long> first{0};
    std::atomic<long long> last{0};
  };
  std::vector<std::unique_ptr<Range[]>> arrays_;  // the last is the one in use
  std::atomic<Range*> ranges_{nullptr};
  std::atomic<size_t> count_{0};
  size_t capacity_ = 0;
};

// The digits of a whole number, written into digits from its end without allocating.
std::string_view NumberText(long long number, char (&digits)[24]);

template <class Put>
void FailedRows::Write(const Put& put) const {
  const size_t count = count_;
  const Range* const ranges = ranges_;
  char digits[24];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) put(",");
    const long long first = ranges[i].first;
    const long long last = ranges[i].last;
    put(NumberText(first, digits));
    if (last == first) continue;
    put("-");
    put(NumberText(last, digits));
  }
}

// How the line words the run.
struct SummaryForm {
  bool compare = false;    // outputs that held their bytes are counted apart
  bool dry_run = false;    // nothing was written: what would be is told
  bool selection = false;  // the rows counted are those selected
};

class RunSummary {
 public:
  // The output of the row of that number is being written.
  void Reached(long long row) { Store(reached_, row); }
  // The output of the row reached is whole: written, or left as it was because it held its
  // bytes already.
  void Whole(bool changed) {
    Count(changed ? written_ : unchanged_);
    Store(done_, reached_.load(std::memory_order_relaxed));
  }
  // The output of the row failed, or the row does not fit the columns.
  void Failed(long long row) {
    Count(failed_);
    failed_rows_.Add(row);
    Store(reached_, row);
    Store(done_, row);
  }
  // Puts the line, with "seriesgen: " before it and without its line end, piece by piece; an
  // interrupted run says so. Safe in a signal handler where put is.
  template <class Put>
  void Write(const SummaryForm& form, bool interrupted, const Put& put) const;

 private:
  static void Count(std::atomic<long long>& count) {
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  static void Store(std::atomic<long long>& at, long long row) {
    at.store(row, std::memory_order_relaxed);
  }
  // The first row that an interrupted run has not finished: the one being written, or the one
  // after the last done.
  long long FirstNotDone() const {
    const long long reached = reached_;
    return reached == done_ ? reached + 1 : reached;
  }
  std::atomic<long long> written_{0};
  std::atomic<long long> unchanged_{0};
  std::atomic<long long> failed_{0};
  std::atomic<long long> reached_{0};  // the row whose output is being written, or was last
  std::atomic<long long> done_{0};     // the row whose output was last finished, or failed
  FailedRows failed_rows_;
};

// "seriesgen: 12 rows: 1 written, 10 unchanged, 1 failed (--rows 5)"; the unchanged are counted
// only under -C, where an output may be left as it was; a dry run tells what would become of the
// rows, and counts those left unchanged among those that would be written, as only reading the
// outputs would tell them apart. An interrupted run tells from which row on it wrote nothing,
// as --rows takes it: "; not written from row 49 on: --rows 49-".
template <class Put>
void RunSummary::Write(const SummaryForm& form, bool interrupted, const Put& put) const {
  char digits[24];
  const long long written = written_;
  const long long unchanged = unchanged_;
  const long long failed = failed_;
  const long long rows = written + unchanged + failed;
  put(interrupted ? "seriesgen: interrupted after " : "seriesgen: ");
  put(NumberText(rows, digits));
  put(rows == 1 ? " row" : " rows");
  if (form.selection) put(" selected");
  if (form.dry_run) {
    put(", dry run: ");
    put(NumberText(written + unchanged, digits));
    put(form.compare ? " would be written or left unchanged, " : " would be written, ");
    put(NumberText(failed, digits));
    put(" would fail");
  } else {
    put(": ");
    put(NumberText(written, digits));
    put(" written, ");
    if (form.compare) {
      put(NumberText(unchanged, digits));
      put(" unchanged, ");
    }
    put(NumberText(failed, digits));
    put(" failed");
  }
  if (failed != 0) {
    put(" (--rows ");
    failed_rows_.Write(put);
    put(")");
  }
  if (!interrupted) return;
  const long long first = FirstNotDone();
  put("; not written from row ");
  put(NumberText(first, digits));
  put(" on: --rows ");
  put(NumberText(first, digits));
  put("-");
}

}  // namespace seriesgen

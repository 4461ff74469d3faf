// The writer threads: each takes the next row handed out, creates its output afresh and copies
// the template held in memory into it, while the main thread reads, names and settles the rows
// in order. A ring of rows in flight keeps the main thread at most a few rows ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "copy/copy.h"
#include "files/directories.h"
#include "files/file_system.h"
#include "rows/row.h"

namespace seriesgen {

// What every writer reads and none changes while they run: the template held whole, the plan
// that its first copy recorded, the placeholders, and where the files are created.
struct SharedTemplate {
  std::string_view input;
  const Occurrences& plan;
  const std::vector<std::string>& placeholders;
  FileSystem& file_system;
};

// A row in flight: what the main thread hands out (its number, line, values copied and name, and
// the directories made for it, with where the naming stood before it), and what its writer
// found. whole: the file was created and closed whole; else nothing of it is left, and the main
// thread writes the row itself.
struct RowInFlight {
  long long number = 0;
  long long line = 0;
  std::vector<std::string> values;
  std::vector<std::string_view> value_views;  // into values
  std::string name;
  MadeDirectories made = 0;
  std::string last_directory;  // the naming cursor's, before the row
  bool last_directory_made = false;
  bool whole = false;
  bool done = false;  // the writer is through with it; guarded by the pool's lock

  // Takes the row's values, which the table's reader may overwrite once it reads on.
  void TakeValues(const Row& row);
  // The row as the main thread's writers take it, its values in values.
  Row AsRow() const;
};

class WriterPool {
 public:
  // threads writers, with room for two rows each in flight (at most the cleanup's slots).
  WriterPool(int threads, const SharedTemplate& shared);
  // Stops the writers, once every row handed out is done.
  ~WriterPool();
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

  bool empty() const { return oldest_ == next_; }
  bool full() const { return next_ - oldest_ == rows_.size(); }
  // The rows in flight, from the oldest; the cleanup's slot of each.
  size_t size() const { return next_ - oldest_; }
  RowInFlight& at(size_t i) { return rows_[(oldest_ + i) % rows_.size()]; }
  size_t slot(size_t i) const { return (oldest_ + i) % rows_.size(); }

  // The entry that the next row is prepared in, and its slot; Hand gives it to the writers.
  RowInFlight& vacant() { return rows_[next_ % rows_.size()]; }
  size_t vacant_slot() const { return next_ % rows_.size(); }
  void Hand();
  // Waits until the oldest row is done, and gives it.
  RowInFlight& WaitOldest();
  // The oldest row is settled: its entry is free again.
  void PopOldest();
  // Waits until every row in flight is done.
  void WaitAll();
  // Every row in flight is done and undone: all entries are free.
  void Clear() { oldest_ = next_; }

 private:
  void Work();
  // Whether every row in flight up to sequence number last is done; under the lock.
  bool AllDoneTo(size_t last) const;
  // Creates the row's output in slot and copies the template into it.
  void Write(RowInFlight& row, size_t slot, SpanWriter& writer);

  const SharedTemplate shared_;
  std::vector<RowInFlight> rows_;
  size_t oldest_ = 0;  // sequence numbers: the oldest row in flight,
  size_t next_ = 0;    // the next to be handed out,
  size_t taken_ = 0;   // and the next for a writer to take; the last two under the lock
  bool stopping_ = false;
  // A wakeup costs more than a small output: a writer is woken only where the rows not yet taken
  // outnumber the writers awake, and the main thread only once the row that it waits for is done
  // (the last row done in flight, when it waits for them all).
  size_t sleeping_ = 0;
  size_t awaited_ = SIZE_MAX;
  std::mutex lock_;
  std::condition_variable handed_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
};

}  // namespace seriesgen

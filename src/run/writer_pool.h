// The writer threads: each takes the next row handed out, makes its own directories, creates its
// output afresh and copies the template into it (held in memory and shared, or mapped by each
// writer for itself), or fills a tree's row in the directory made for it, while the main thread
// reads, names and settles the rows in order. A ring of rows in flight keeps the main thread at
// most a few rows ahead, or a few directories.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/line_reader.h"
#include "copy/copy.h"
#include "copy/span_writer.h"
#include "files/directories.h"
#include "files/file_system.h"
#include "output/output_writer.h"
#include "output/tree_writer.h"
#include "rows/row.h"

namespace seriesgen {

// What every writer reads and none changes while they run: the template held whole, or else
// the file that the run opened (open as fd, and which the writers map for themselves with
// windows of reach bytes), the plan that its first copy recorded, the scan, the placeholders,
// and where the files are created.
struct SharedTemplate {
  std::optional<std::string_view> held;
  int fd;
  FileId id;
  size_t reach;
  const Occurrences& plan;
  const PlaceholderScan& scan;
  const std::vector<std::string>& placeholders;
  FileSystem& file_system;
  // With -T: the tree, whose rows the writers fill in place of files.
  std::optional<SharedTree> tree = std::nullopt;
};

// What a writer has of its own: its sink, and, where the template is not held, its reader of the
// template and its scan, made for its first row.
struct WriterOwn {
  SpanWriter out;
  std::unique_ptr<LineReader> template_reader;
  PlaceholderScan scan;
};

// A row in flight: what the main thread hands out (its number, line, values copied and name, and
// the directories made for it, with where the naming stood before it), and what its writer
// found, with the directories that it made. whole: the file was created and closed whole; else
// nothing of it is left, and the main thread writes the row itself.
struct RowInFlight {
  long long number = 0;
  long long line = 0;
  std::vector<std::string> values;
  std::vector<std::string_view> value_views;  // into values
  std::string name;
  MadeDirectories made = 0;
  OwnDirectories own;          // made by the writer
  std::string last_directory;  // the naming cursor's, before the row
  bool last_directory_made = false;
  std::vector<char> done;  // of a tree's row: by entry, whether its writer made it
  bool whole = false;

  // Takes the row's values, which the table's reader may overwrite once it reads on.
  void TakeValues(const Row& row);
  // The row as the main thread's writers take it, its values in values.
  Row AsRow() const;
};

class WriterPool {
 public:
  // threads writers, with room for kRowsPerThread rows each in flight (at most the cleanup's
  // slots). With spread, the rows come in groups that share a directory, which the writers keep
  // out of each other's: each takes the rows of a group that no other writer is in, from the
  // oldest, and room is made for as many rows as the cleanup has slots, so that the rows in
  // flight span groups enough.
  WriterPool(int threads, const SharedTemplate& shared, bool spread);
  // Stops the writers, once every row handed out is done.
  ~WriterPool();
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

  bool empty() const { return oldest_ == next_.load(std::memory_order_relaxed); }
  bool full() const { return size() == rows_.size(); }
  // The rows in flight, from the oldest; the cleanup's slot of each.
  size_t size() const { return next_.load(std::memory_order_relaxed) - oldest_; }
  RowInFlight& at(size_t i) { return rows_[slot(i)]; }
  size_t slot(size_t i) const { return (oldest_ + i) % rows_.size(); }

  // The entry that the next row is prepared in, and its slot; Hand gives it to the writers, in
  // its group: a number that grows with every directory that the rows share.
  RowInFlight& vacant() { return rows_[vacant_slot()]; }
  size_t vacant_slot() const { return next_.load(std::memory_order_relaxed) % rows_.size(); }
  void Hand(uint64_t group);
  // Waits until the oldest row is done, and gives it.
  RowInFlight& WaitOldest();
  // The oldest row is settled: its entry is free again.
  void PopOldest() { ++oldest_; }
  // Waits until every row in flight is done.
  void WaitAll();
  // Every row in flight is done and undone: all entries are free.
  void Clear() { oldest_ = next_.load(std::memory_order_relaxed); }

 private:
  // Where a writer that spreads stands: the group it is in, and the next row of it to look at.
  struct Lane {
    uint64_t group = 0;
    size_t next = 0;
  };

  void Work(size_t writer_index);
  // Takes the next row handed out, if one is not taken yet, and writes it.
  bool WriteNext(WriterOwn& own);
  // Takes a row of the lane's group, or of the oldest group that no other writer is in, or
  // else the oldest row not taken, and writes it.
  bool WriteNextSpread(WriterOwn& own, size_t writer_index, Lane& lane);
  // Takes row i (a sequence number), where it is handed out and not taken yet.
  bool Claim(size_t i);
  // The row i's group, where it is handed out and not taken yet.
  std::optional<uint64_t> GroupToTake(size_t i) const;
  // Whether a writer other than writer_index is in the group.
  bool HeldByOther(uint64_t group, size_t writer_index) const;
  // Writes the row taken in slot, and tells that it is done.
  void WriteTaken(size_t slot, WriterOwn& own);
  // Waits until the row in the slot is done.
  void WaitDone(size_t slot);
  // Wakes the writers that sleep, where rows wait to be taken.
  void WakeAll();
  // Wakes one writer, or all, or the main thread, that may be about to sleep.
  void Wake(std::condition_variable& sleeper, bool all);
  // Creates the row's output in slot and copies the template into it.
  void Write(RowInFlight& row, size_t slot, WriterOwn& own);
  // Makes the writer's own reader of a template that is not held, where it has none yet: false
  // where it cannot.
  bool ReadyToCopy(WriterOwn& own) const;
  // Copies the template with the row's values into the writer's sink.
  Result<void> Copy(const RowInFlight& row, WriterOwn& own) const;
  // Fills the tree's row in slot, whose directory is made.
  void Fill(RowInFlight& row, size_t slot, WriterOwn& own);

  // A wakeup costs more than a small output, and more than a lock would: the main thread and
  // the writers meet through atomics alone. A writer with nothing to take looks again for a few
  // microseconds before it sleeps, and is woken only where rows pile up or the main thread is
  // about to wait; the main thread is woken only when the row that it waits for is done.
  static constexpr size_t kRowsPerThread = 8;
  static constexpr size_t kWakeBatch = 4;
  static constexpr int kLooks = 4096;

  const SharedTemplate shared_;
  const bool spread_;
  std::vector<RowInFlight> rows_;
  std::unique_ptr<std::atomic<bool>[]> done_;  // by slot: the writer is through with the row
  // With spread, by slot: 2i + 1 once row i is handed out, 2i + 2 once a writer took it; and the
  // row's group. By writer: the group it is in, plus one, or 0.
  std::unique_ptr<std::atomic<size_t>[]> state_;
  std::unique_ptr<std::atomic<uint64_t>[]> group_;
  std::unique_ptr<std::atomic<uint64_t>[]> held_;
  std::atomic<size_t> untaken_from_{0};  // with spread: every row before it is taken
  size_t oldest_ = 0;                    // the sequence number of the oldest row in flight
  std::atomic<size_t> next_{0};          // of the next row to be handed out
  // Without spread, of the next row for a writer to take; with spread, the rows taken.
  std::atomic<size_t> taken_{0};
  std::atomic<uint32_t> handed_{0};  // moves with every row handed out, and the stop
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> sleeping_{0};   // writers that wait for handed_ to move
  std::atomic<bool> waiting_{false};  // the main thread waits for a row to be done
  // Where a writer or the main thread sleeps: the lock is taken only to sleep, and to wake one
  // that sleeps, so that no wakeup is lost between its last look and its sleep.
  std::mutex sleep_lock_;
  std::condition_variable writers_wake_;
  std::condition_variable main_wakes_;
  std::vector<std::thread> threads_;
};

}  // namespace seriesgen

// The writer threads and the ring of rows in flight.
#include "run/writer_pool.h"

#include <algorithm>
#include <utility>

#include "base/platform.h"
#include "records/interrupt.h"

namespace seriesgen {

void RowInFlight::TakeValues(const Row& row) {
  number = row.number;
  line = row.line;
  values.assign(row.values.begin(), row.values.end());
  value_views.assign(values.begin(), values.end());
}

Row RowInFlight::AsRow() const {
  Row row;
  row.number = number;
  row.line = line;
  row.values = value_views;
  return row;
}

WriterPool::WriterPool(int threads, const SharedTemplate& shared, bool spread)
    : shared_(shared),
      spread_(spread),
      rows_(spread ? kThreadOutputSlots
                   : std::min(kThreadOutputSlots, kRowsPerThread * static_cast<size_t>(threads))),
      done_(new std::atomic<bool>[rows_.size()]) {
  const size_t writers = static_cast<size_t>(threads);
  if (spread_) {
    state_.reset(new std::atomic<size_t>[rows_.size()]());
    group_.reset(new std::atomic<uint64_t>[rows_.size()]());
    held_.reset(new std::atomic<uint64_t>[writers]());
  }
  threads_.reserve(writers);
  for (size_t i = 0; i < writers; ++i) threads_.emplace_back([this, i] { Work(i); });
}

WriterPool::~WriterPool() {
  stopping_ = true;
  ++handed_;
  Wake(writers_wake_, true);
  for (std::thread& thread : threads_) thread.join();
}

// The row's entry is written before next_ moves past it, and read by a writer only after.
void WriterPool::Hand(uint64_t group) {
  const size_t next = next_.load(std::memory_order_relaxed);
  done_[next % rows_.size()] = false;
  if (spread_) {
    group_[next % rows_.size()] = group;
    state_[next % rows_.size()] = 2 * next + 1;
  }
  next_ = next + 1;
  ++handed_;
  if (sleeping_ > 0 && next + 1 - taken_ >= kWakeBatch) Wake(writers_wake_, false);
}

void WriterPool::WakeAll() {
  if (sleeping_ > 0 && taken_ < next_) Wake(writers_wake_, true);
}

void WriterPool::Wake(std::condition_variable& sleeper, bool all) {
  { const std::lock_guard<std::mutex> held(sleep_lock_); }
  if (all) {
    sleeper.notify_all();
  } else {
    sleeper.notify_one();
  }
}

void WriterPool::WaitDone(size_t slot) {
  if (done_[slot]) return;
  WakeAll();
  std::unique_lock<std::mutex> held(sleep_lock_);
  waiting_ = true;
  main_wakes_.wait(held, [this, slot] { return done_[slot].load(); });
  waiting_ = false;
}

RowInFlight& WriterPool::WaitOldest() {
  WaitDone(slot(0));
  return at(0);
}

void WriterPool::WaitAll() {
  for (size_t i = 0; i < size(); ++i) WaitDone(slot(i));
}

bool WriterPool::WriteNext(WriterOwn& own) {
  size_t taken = taken_;
  do {
    if (taken >= next_) return false;
  } while (!taken_.compare_exchange_weak(taken, taken + 1));
  WriteTaken(taken % rows_.size(), own);
  return true;
}

void WriterPool::WriteTaken(size_t slot, WriterOwn& own) {
  if (shared_.tree) {
    Fill(rows_[slot], slot, own);
  } else {
    Write(rows_[slot], slot, own);
  }
  done_[slot] = true;
  if (waiting_) Wake(main_wakes_, false);
}

bool WriterPool::Claim(size_t i) {
  size_t handed = 2 * i + 1;
  if (!state_[i % rows_.size()].compare_exchange_strong(handed, handed + 1)) return false;
  ++taken_;
  return true;
}

// A slot holds a later row once the row was settled, and so taken: the group read is then a
// later row's, which the state read again tells.
std::optional<uint64_t> WriterPool::GroupToTake(size_t i) const {
  const size_t slot = i % rows_.size();
  if (state_[slot] != 2 * i + 1) return std::nullopt;
  const uint64_t group = group_[slot];
  if (state_[slot] != 2 * i + 1) return std::nullopt;
  return group;
}

bool WriterPool::HeldByOther(uint64_t group, size_t writer_index) const {
  for (size_t w = 0; w < threads_.size(); ++w) {
    if (w != writer_index && held_[w] == group + 1) return true;
  }
  return false;
}

bool WriterPool::WriteNextSpread(WriterOwn& own, size_t writer_index, Lane& lane) {
  const size_t next = next_;
  size_t from = untaken_from_;
  while (from < next && !GroupToTake(from)) ++from;
  size_t seen = untaken_from_;
  while (seen < from && !untaken_from_.compare_exchange_weak(seen, from)) {
  }
  // On in the lane's group, while its rows follow each other.
  if (held_[writer_index] == lane.group + 1) {
    for (size_t i = std::max(lane.next, from); i < next; ++i) {
      const std::optional<uint64_t> group = GroupToTake(i);
      if (group && *group != lane.group) break;
      if (group && Claim(i)) {
        lane.next = i + 1;
        WriteTaken(i % rows_.size(), own);
        return true;
      }
    }
  }
  // Else the oldest group that no other writer is in, or, where every one is, the oldest row.
  for (const bool alone : {true, false}) {
    for (size_t i = from; i < next; ++i) {
      const std::optional<uint64_t> group = GroupToTake(i);
      if (!group || (alone && HeldByOther(*group, writer_index))) continue;
      held_[writer_index] = *group + 1;
      if (!Claim(i)) continue;
      lane = {*group, i + 1};
      WriteTaken(i % rows_.size(), own);
      return true;
    }
  }
  return false;
}

// Each writer has a sink of its own, and never takes an interruption. The count of rows handed
// out is read before the look for a row, so that one handed out after the look is never slept
// through: handed_ has moved by then.
void WriterPool::Work(size_t writer_index) {
  KeepInterruptionsFromThisThread();
  WriterOwn own;
  Lane lane;
  for (;;) {
    const uint32_t handed = handed_;
    if (spread_ ? WriteNextSpread(own, writer_index, lane) : WriteNext(own)) continue;
    if (stopping_) return;
    bool moved = false;
    for (int i = 0; i < kLooks && !moved; ++i) {
      moved = handed_.load(std::memory_order_relaxed) != handed;
    }
    if (moved) continue;
    std::unique_lock<std::mutex> held(sleep_lock_);
    ++sleeping_;
    writers_wake_.wait(held, [this, handed] { return handed_ != handed; });
    --sleeping_;
  }
}

// Once the cleanup has begun, the writer leaves the file to it, descriptor and all.
void WriterPool::Write(RowInFlight& row, size_t slot, WriterOwn& own) {
  row.whole = false;
  if (!ReadyToCopy(own)) return;
  Descriptor fd;
  {
    ThreadOutputStep step(slot);
    if (!step.go()) return;
    if (!MakeOwnDirectories(shared_.file_system, row.name, row.own, slot, row.made)) return;
    Result<Descriptor> created = shared_.file_system.CreateNewOutput(row.name.c_str(), 0666);
    if (!created.ok()) return;
    fd = std::move(*created);
    step.Opened(fd.get());
  }
  own.out.Start(fd.get());
  const Result<void> copied = Copy(row, own);
  ThreadOutputStep step(slot);
  if (!step.go()) {
    fd.Release();
    return;
  }
  if (!copied.ok()) {
    step.RemoveFile();
    fd.Reset();
    return;
  }
  // A file whose close failed may not hold what was written.
  const Result<void> closed = CloseOutput(fd.Release());
  step.Closed(closed.ok());
  if (!closed.ok()) {
    shared_.file_system.EmptyPath(row.name.c_str()).IgnoreError();
    shared_.file_system.RemoveFile(row.name.c_str()).IgnoreError();
    return;
  }
  row.whole = true;
}

bool WriterPool::ReadyToCopy(WriterOwn& own) const {
  if (shared_.held || own.template_reader) return true;
  // The run's own file, whatever its name leads to by now, as the main thread reads it.
  Result<Descriptor> copy = DuplicateInput(shared_.fd);
  if (!copy.ok()) return false;
  own.template_reader =
      std::make_unique<LineReader>(std::move(*copy), shared_.id, 0, shared_.reach);
  own.scan = shared_.scan;
  return true;
}

Result<void> WriterPool::Copy(const RowInFlight& row, WriterOwn& own) const {
  if (shared_.held) {
    return CopyHeldTemplate(*shared_.held, shared_.plan, shared_.placeholders, row.value_views,
                            own.out);
  }
  return CopyTemplateAfresh(*own.template_reader,
                            Replacement{shared_.placeholders, row.value_views, own.scan}, own.out);
}

void WriterPool::Fill(RowInFlight& row, size_t slot, WriterOwn& own) {
  row.whole = FillThreadTreeRow(shared_.file_system, *shared_.tree, row.name, row.value_views, slot,
                                own.out);
}

}  // namespace seriesgen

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

WriterPool::WriterPool(int threads, const SharedTemplate& shared)
    : shared_(shared),
      rows_(std::min(kThreadOutputSlots, kRowsPerThread * static_cast<size_t>(threads))),
      done_(new std::atomic<bool>[rows_.size()]) {
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WriterPool::~WriterPool() {
  stopping_ = true;
  ++handed_;
  Wake(writers_wake_, true);
  for (std::thread& thread : threads_) thread.join();
}

// The row's entry is written before next_ moves past it, and read by a writer only after.
void WriterPool::Hand() {
  const size_t next = next_.load(std::memory_order_relaxed);
  done_[next % rows_.size()] = false;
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

bool WriterPool::WriteNext(SpanWriter& writer) {
  size_t taken = taken_;
  do {
    if (taken >= next_) return false;
  } while (!taken_.compare_exchange_weak(taken, taken + 1));
  const size_t slot = taken % rows_.size();
  if (shared_.tree) {
    Fill(rows_[slot], slot, writer);
  } else {
    Write(rows_[slot], slot, writer);
  }
  done_[slot] = true;
  if (waiting_) Wake(main_wakes_, false);
  return true;
}

// Each writer has a sink of its own, and never takes an interruption. The count of rows handed
// out is read before the look for a row, so that one handed out after the look is never slept
// through: handed_ has moved by then.
void WriterPool::Work() {
  KeepInterruptionsFromThisThread();
  SpanWriter writer;
  for (;;) {
    const uint32_t handed = handed_;
    if (WriteNext(writer)) continue;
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
void WriterPool::Write(RowInFlight& row, size_t slot, SpanWriter& writer) {
  row.whole = false;
  Descriptor fd;
  {
    ThreadOutputStep step(slot);
    if (!step.go()) return;
    Result<Descriptor> created = shared_.file_system.CreateNewOutput(row.name.c_str(), 0666);
    if (!created.ok()) return;
    fd = std::move(*created);
    step.Opened(fd.get());
  }
  writer.Start(fd.get());
  const Result<void> copied =
      CopyHeldTemplate(shared_.input, shared_.plan, shared_.placeholders, row.value_views, writer);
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

void WriterPool::Fill(RowInFlight& row, size_t slot, SpanWriter& writer) {
  row.whole = FillThreadTreeRow(shared_.file_system, *shared_.tree, row.name, row.value_views, slot,
                                writer);
}

}  // namespace seriesgen

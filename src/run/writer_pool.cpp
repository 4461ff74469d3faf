// The writer threads and the ring of rows in flight.
#include "run/writer_pool.h"

#include <algorithm>
#include <cstdint>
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
    : shared_(shared), rows_(std::min(kThreadOutputSlots, 2 * static_cast<size_t>(threads))) {
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WriterPool::~WriterPool() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  handed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WriterPool::Hand() {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> held(lock_);
    rows_[next_ % rows_.size()].done = false;
    ++next_;
    wake = sleeping_ > 0 && next_ - taken_ > threads_.size() - sleeping_;
  }
  if (wake) handed_.notify_one();
}

RowInFlight& WriterPool::WaitOldest() {
  RowInFlight& oldest = rows_[oldest_ % rows_.size()];
  std::unique_lock<std::mutex> held(lock_);
  awaited_ = oldest_;
  finished_.wait(held, [&oldest] { return oldest.done; });
  awaited_ = SIZE_MAX;
  return oldest;
}

void WriterPool::PopOldest() { ++oldest_; }

void WriterPool::WaitAll() {
  std::unique_lock<std::mutex> held(lock_);
  awaited_ = next_ - 1;
  finished_.wait(held, [this] { return AllDoneTo(next_ - 1); });
  awaited_ = SIZE_MAX;
}

bool WriterPool::AllDoneTo(size_t last) const {
  for (size_t i = oldest_; i <= last && i < next_; ++i) {
    if (!rows_[i % rows_.size()].done) return false;
  }
  return true;
}

// Each writer has a sink of its own, and never takes an interruption.
void WriterPool::Work() {
  KeepInterruptionsFromThisThread();
  SpanWriter writer;
  for (;;) {
    std::unique_lock<std::mutex> held(lock_);
    ++sleeping_;
    handed_.wait(held, [this] { return stopping_ || taken_ < next_; });
    --sleeping_;
    if (taken_ == next_) return;
    const size_t sequence = taken_++;
    RowInFlight& row = rows_[sequence % rows_.size()];
    held.unlock();
    Write(row, sequence % rows_.size(), writer);
    held.lock();
    row.done = true;
    const bool awaited = awaited_ != SIZE_MAX && AllDoneTo(awaited_);
    held.unlock();
    if (awaited) finished_.notify_one();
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

}  // namespace seriesgen

// What a run changes as it goes, from the command line to the last output file, in the pieces
// that own it. Every piece but the sink belongs to the series; the sink is the row's.
#pragma once

#include <functional>

#include "copy/renderer.h"
#include "copy/span_writer.h"
#include "files/file_system.h"
#include "files/inputs.h"
#include "files/output_lock.h"
#include "files/outputs_so_far.h"
#include "naming/naming_cursor.h"
#include "records/records.h"

namespace seriesgen {

struct RunState {
  explicit RunState(FileSystem& files) : file_system(files) {}

  FileSystem& file_system;  // where the run's names are looked up, opened and made
  Inputs inputs;
  OutputLock lock;
  Records records;
  OutputsSoFar so_far;
  NamingCursor cursor;
  Renderer renderer;
  SpanWriter writer;  // the sink that the row being written is copied into
  // While writer threads may hold rows: settles them, before a read of the table that may wait
  // for its writer, so that their names go out first, as one thread tells them.
  std::function<void()> settle_rows_held;
};

}  // namespace seriesgen

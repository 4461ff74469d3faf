// The copy-and-replace loop alone, in memory: templates of the benchmark's shapes copied to
// /dev/null, through the buffer and through mapped windows. It shows what the search and the
// gathering of spans cost, without the file system's part.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/line_reader.h"
#include "benchmark/benchmark.h"
#include "copy/copy.h"
#include "copy/span_writer.h"

namespace {

int MemoryFile(const std::string& content) {
  const int fd = memfd_create("seriesgen-bench", MFD_CLOEXEC);
  if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  return fd;
}

std::string SmallTemplate() {  // 20 lines, the placeholder on half of them
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text +=
        i % 2 ? "FIXED = 1.500\n" : "PARAM = XX  ! swept value, line " + std::to_string(i) + "\n";
  }
  return text;
}

std::string LargeTemplate() {  // 100,000 numeric lines, the placeholder on every tenth
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += std::to_string(i) + " 0.142857 12.571428 3.000000 99.857142" +
            (i % 10 == 0 ? " XX\n" : "\n");
  }
  return text;
}

std::string LongLines() {  // 5,000 lines of 1,000 bytes, the placeholder many times on each
  std::string line;
  while (line.size() < 999) line += "XX abcdefgh abcdefgh ";
  line.resize(999);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += line + "\n";
  return text;
}

// Four placeholders, two of them on every tenth of 100,000 numeric lines.
std::string LargeTemplateOfFour() {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += std::to_string(i) + " 0.142857 12.571428 3.000000 99.857142" +
            (i % 10 == 0 ? " TEMP PRES\n" : "\n");
  }
  return text;
}

// 5,000 lines of 1,000 bytes, the four placeholders at the end of each, after the first three
// bytes of each many times.
std::string LongLinesOfFour() {
  std::string line;
  while (line.size() < 980) line += "TEM abcdefgh PRE abcdefgh MES abcdefgh STE ";
  line.resize(980);
  line += "TEMP PRES MESH STEP";
  std::string text;
  for (int i = 0; i < 5000; ++i) text += line + "\n";
  return text;
}

const std::vector<std::string> one = {"XX"};
const std::vector<std::string> four = {"TEMP", "PRES", "MESH", "STEP"};

void Copy(benchmark::State& state, const std::string& text, bool mapped,
          const std::vector<std::string>& placeholders) {
  const int fd = MemoryFile(text);
  seriesgen::LineReader reader =
      mapped ? seriesgen::LineReader(seriesgen::Descriptor(fd), {}, static_cast<off_t>(text.size()),
                                     2 << 20)
             : seriesgen::LineReader(seriesgen::Descriptor(fd), {}, 128 << 10);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  seriesgen::SpanWriter out;
  const std::vector<std::string_view> values(placeholders.size(), "0.125");
  seriesgen::PlaceholderScan scan(placeholders);
  for (auto _ : state) {
    out.Start(null);
    if (!reader.Rewind().ok() ||
        !seriesgen::CopyReplacing(reader, {placeholders, values, scan}, out).ok()) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  close(null);
}

const std::string small = SmallTemplate();
const std::string large = LargeTemplate();
const std::string long_lines = LongLines();
const std::string large_of_four = LargeTemplateOfFour();
const std::string long_lines_of_four = LongLinesOfFour();

BENCHMARK_CAPTURE(Copy, small_template, small, false, one);
BENCHMARK_CAPTURE(Copy, large_template_read, large, false, one);
BENCHMARK_CAPTURE(Copy, large_template_mapped, large, true, one);
BENCHMARK_CAPTURE(Copy, long_lines_read, long_lines, false, one);
BENCHMARK_CAPTURE(Copy, long_lines_mapped, long_lines, true, one);
BENCHMARK_CAPTURE(Copy, four_large_template_read, large_of_four, false, four);
BENCHMARK_CAPTURE(Copy, four_long_lines_read, long_lines_of_four, false, four);

}  // namespace

BENCHMARK_MAIN();

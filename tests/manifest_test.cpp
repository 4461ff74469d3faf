// The manifest compared with what its file held, written from its first difference on and cut
// there first, and cut back to its last whole row when a write fails.
#include "records/manifest.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "scratch_dir.h"

namespace seriesgen::testing {

using namespace std::string_literals;
namespace {

// Writes a manifest of the rows, each of one value, for the placeholder XX.
Result<void> WriteManifest(const std::string& path, bool compare,
                           const std::vector<std::string>& values) {
  Result<std::unique_ptr<Manifest>> manifest = Manifest::Open(path, compare);
  if (!manifest.ok()) return manifest.error();
  if (const Result<void> started = (*manifest)->Start({"XX"}); !started.ok()) return started;
  long long number = 0;
  for (const std::string& value : values) {
    const std::vector<std::string_view> row_values = {value};
    ++number;
    std::string file = "D";
    file += std::to_string(number);
    const std::string row = ManifestRow(number, file, row_values);
    (*manifest)->MakeRoom(row);
    (*manifest)->Add(row);
  }
  return (*manifest)->Close();
}

TEST(Manifest, ComparedWithItsOldFileEndsAsTheNewRowsAndIsUntouchedWhenTheSame) {
  const std::string rows = "number,file,XX\n1,D1,a\n2,D2,b\n";
  struct Case {
    const char* what;
    std::string old;
  };
  const Case cases[] = {
      {"the same", rows},
      {"another first byte", "\xEF\xBB\xBFnumber,file,XX\r\n1,D1,a\r\n"},
      {"another last row", "number,file,XX\n1,D1,a\n2,D2,c\n"},
      {"more rows", rows + "3,D3,c\n"},
      {"fewer rows", "number,file,XX\n1,D1,a\n"},
      {"a row cut short", "number,file,XX\n1,D1,a\n2,D"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir / "M.csv";
    WriteFile(path, c.old);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // A write would move the time of the last write; this wait makes that seen.
    struct timespec pause = {0, 20'000'000};
    nanosleep(&pause, nullptr);
    ASSERT_TRUE(WriteManifest(path, true, {"a", "b"}).ok()) << c.what;
    EXPECT_EQ(ReadFile(path), rows) << c.what;
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    const timespec written_before = ModificationTime(before);
    const timespec written_after = ModificationTime(after);
    const bool untouched = written_after.tv_sec == written_before.tv_sec &&
                           written_after.tv_nsec == written_before.tv_nsec;
    EXPECT_EQ(untouched, c.old == rows) << c.what;
  }
}

// A row longer than the stream's buffer is compared as it is written, and leaves a manifest that
// holds it untouched too.
TEST(Manifest, ARowLongerThanTheBufferIsComparedToo) {
  const std::string long_value(70000, 'a');
  const std::string rows = "number,file,XX\n1,D1," + long_value + "\n2,D2,b\n";
  const std::vector<std::string> olds = {rows, rows.substr(0, 40000) + "x" + rows.substr(40001),
                                         "number,file,XX\n1,D1,a\n"};
  for (const std::string& old : olds) {
    ScratchDir dir;
    const std::string path = dir / "M.csv";
    WriteFile(path, old);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    struct timespec pause = {0, 20'000'000};
    nanosleep(&pause, nullptr);
    ASSERT_TRUE(WriteManifest(path, true, {long_value, "b"}).ok());
    EXPECT_TRUE(ReadFile(path) == rows) << old.size();
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(ModificationTime(after).tv_nsec == ModificationTime(before).tv_nsec &&
                  ModificationTime(after).tv_sec == ModificationTime(before).tv_sec,
              old == rows)
        << old.size();
  }
}

// A file size limit makes a write fail part-way, as a full disk does.
TEST(Manifest, AWriteThatFailsPartWayIsCutBackToItsLastWholeRow) {
  ScratchDir dir;
  const std::string path = dir / "M.csv";
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit limit = previous;
  limit.rlim_cur = 30;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Result<void> written = WriteManifest(path, false, {"first", "second", "third"});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, EFBIG);
  EXPECT_EQ(ReadFile(path), "number,file,XX\n1,D1,first\n"s);
}

}  // namespace
}  // namespace seriesgen::testing

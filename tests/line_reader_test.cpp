// The reader serves an input that fits its buffer again without reading, reads again one that
// does not, as it is at each pass, and tells when a file changed during a pass that read it.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "seriesgen.h"
#include "stream_check.h"

namespace seriesgen::testing {
namespace {

std::string ReadAll(LineReader& reader) {
  std::string all;
  EXPECT_TRUE(reader.Rewind());
  while (true) {
    const std::string_view data = reader.Available();
    all.append(data);
    reader.Consume(data.size());
    if (reader.AtEnd()) return all;
    EXPECT_TRUE(reader.Fill());
  }
}

TEST(LineReader, AnInputThatFitsIsServedFromTheBufferAgain) {
  const int fd = MemoryFile("abc\n");
  LineReader reader(dup(fd), FileId{}, 16);
  EXPECT_EQ(ReadAll(reader), "abc\n");
  // Were the reader to read again, it would see the change.
  ASSERT_EQ(pwrite(fd, "xyz\n", 4, 0), 4);
  EXPECT_EQ(ReadAll(reader), "abc\n");
  close(fd);
}

TEST(LineReader, AnInputLargerThanTheBufferIsReadAgain) {
  const int fd = MemoryFile("abcdefghij\n");
  LineReader reader(dup(fd), FileId{}, 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\n");
  ASSERT_EQ(pwrite(fd, "ABC", 3, 0), 3);
  EXPECT_EQ(ReadAll(reader), "ABCdefghij\n");
  close(fd);
}

TEST(LineReader, AMappedFileIsTakenAsItIsAtEachPassAndTellsAChangeDuringOne) {
  const int fd = MemoryFile("abcdefghij\n");
  LineReader reader(dup(fd), FileId{}, 11, 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\n");
  EXPECT_TRUE(reader.Unchanged());
  ASSERT_EQ(pwrite(fd, "klm\n", 4, 11), 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\nklm\n");
  EXPECT_TRUE(reader.Unchanged());
  ASSERT_EQ(pwrite(fd, "nop\n", 4, 15), 4);
  EXPECT_FALSE(reader.Unchanged());
  close(fd);
}

TEST(LineReader, AnInputServedFromTheBufferIsUnchangedWhateverBecomesOfTheFile) {
  const int fd = MemoryFile("abc\n");
  LineReader reader(dup(fd), FileId{}, 16);
  EXPECT_EQ(ReadAll(reader), "abc\n");
  ASSERT_EQ(ftruncate(fd, 0), 0);
  EXPECT_EQ(ReadAll(reader), "abc\n");
  EXPECT_TRUE(reader.Unchanged());
  close(fd);
}

TEST(LineReader, AnInputOfExactlyTheCapacityIsServedFromTheBufferAgain) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abcd", 4), 4);
  close(ends[1]);
  LineReader reader(ends[0], FileId{}, 4);
  EXPECT_EQ(ReadAll(reader), "abcd");
  EXPECT_EQ(ReadAll(reader), "abcd");
}

// A reader whose buffer or window the kept-back bytes fill can add nothing: it must say so, not
// end the input early or loop.
TEST(LineReader, FillFailsWhenTheAvailableBytesFillItsReach) {
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader("abcdefgh", 2, mapped);
    ASSERT_TRUE(reader->Rewind());
    while (reader->Available().size() < reader->reach() && !reader->AtEnd()) {
      ASSERT_TRUE(reader->Fill());
    }
    ASSERT_FALSE(reader->AtEnd());
    EXPECT_FALSE(reader->Fill()) << mapped;
    EXPECT_EQ(errno, ENOBUFS) << mapped;
  }
}

TEST(LineReader, AnInputThatCannotBeReadAgainFailsToRewind) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abcdefghij\n", 11), 11);
  close(ends[1]);
  LineReader reader(ends[0], FileId{}, 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\n");
  EXPECT_FALSE(reader.Rewind());
  EXPECT_EQ(errno, ESPIPE);
}

TEST(LineReader, TakePieceStopsAfterEachLineFeed) {
  LineReader reader(MemoryFile("ab\n\ncd"), FileId{}, 16);
  ASSERT_TRUE(reader.Fill());
  bool ends_line = false;
  EXPECT_EQ(reader.TakePiece(ends_line), "ab\n");
  EXPECT_TRUE(ends_line);
  EXPECT_EQ(reader.TakePiece(ends_line), "\n");
  EXPECT_TRUE(ends_line);
  EXPECT_EQ(reader.TakePiece(ends_line), "cd");
  EXPECT_FALSE(ends_line);
}

}  // namespace
}  // namespace seriesgen::testing

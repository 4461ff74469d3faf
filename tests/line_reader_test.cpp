// The reader serves an input that fits its buffer again without reading, reads again one that
// does not, as it is at each pass, and tells when a file changed during a pass that read it.
#include "base/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "scratch_dir.h"
#include "stream_check.h"

namespace seriesgen::testing {
namespace {

// Each call is one whole pass: it rewinds first, so calling it twice tests what a second pass
// sees. AtEnd is asked only after all available bytes are consumed, so Fill is called with nothing
// kept back.
std::string ReadAll(LineReader& reader) {
  std::string all;
  EXPECT_TRUE(reader.Rewind().ok());
  while (true) {
    const std::string_view data = reader.Available();
    all.append(data);
    reader.Consume(data.size());
    if (reader.AtEnd()) return all;
    EXPECT_TRUE(reader.Fill().ok());
  }
}

TEST(LineReader, AnInputThatFitsIsServedFromTheBufferAgain) {
  const int fd = MemoryFile("abc\n");
  // The reader gets a duplicate, so closing or dropping its descriptor leaves fd open for the
  // test. The two share one file offset, which pwrite does not move.
  LineReader reader(Descriptor(dup(fd)), FileId{}, 16);
  EXPECT_EQ(ReadAll(reader), "abc\n");
  // Were the reader to read again, it would see the change.
  ASSERT_EQ(pwrite(fd, "xyz\n", 4, 0), 4);
  EXPECT_EQ(ReadAll(reader), "abc\n");
  close(fd);
}

TEST(LineReader, AnInputLargerThanTheBufferIsReadAgain) {
  const int fd = MemoryFile("abcdefghij\n");
  // Eleven bytes through a buffer of 4 take at least three fills, so the start is gone from the
  // buffer when the pass ends and has to come from the file again.
  LineReader reader(Descriptor(dup(fd)), FileId{}, 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\n");
  ASSERT_EQ(pwrite(fd, "ABC", 3, 0), 3);
  EXPECT_EQ(ReadAll(reader), "ABCdefghij\n");
  close(fd);
}

TEST(LineReader, AMappedFileIsTakenAsItIsAtEachPassAndTellsAChangeDuringOne) {
  const int fd = MemoryFile("abcdefghij\n");
  LineReader reader(Descriptor(dup(fd)), FileId{}, 11, 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\n");
  EXPECT_TRUE(reader.Unchanged());
  // Offset 11 is the old end, so this lengthens the file to 15 bytes; the next pass has to take
  // the new length.
  ASSERT_EQ(pwrite(fd, "klm\n", 4, 11), 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\nklm\n");
  EXPECT_TRUE(reader.Unchanged());
  // No pass follows this write, so Unchanged must hold the file against what the last pass saw,
  // not against a fresh look.
  ASSERT_EQ(pwrite(fd, "nop\n", 4, 15), 4);
  EXPECT_FALSE(reader.Unchanged());
  close(fd);
}

TEST(LineReader, AnInputServedFromTheBufferIsUnchangedWhateverBecomesOfTheFile) {
  const int fd = MemoryFile("abc\n");
  LineReader reader(Descriptor(dup(fd)), FileId{}, 16);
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
  // With the write end closed, the reader meets an end of input after the 4 bytes; left open, a
  // further read would block.
  close(ends[1]);
  LineReader reader(Descriptor{ends[0]}, FileId{}, 4);
  EXPECT_EQ(ReadAll(reader), "abcd");
  // A pipe cannot give its bytes twice, so this pass can only come from the buffer.
  EXPECT_EQ(ReadAll(reader), "abcd");
}

// A reader whose buffer or window the kept-back bytes fill can add nothing: it must say so, not
// end the input early or loop.
TEST(LineReader, FillFailsWhenTheAvailableBytesFillItsReach) {
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader("abcdefgh", 2, mapped);
    ASSERT_TRUE(reader->Rewind().ok());
    // Nothing is consumed here, so the available bytes grow until they fill the reach.
    while (reader->Available().size() < reader->reach() && !reader->AtEnd()) {
      ASSERT_TRUE(reader->Fill().ok());
    }
    ASSERT_FALSE(reader->AtEnd());
    const Result<void> filled = reader->Fill();
    ASSERT_FALSE(filled.ok()) << mapped;
    EXPECT_EQ(filled.error().code, ENOBUFS) << mapped;
  }
}

TEST(LineReader, AnInputThatCannotBeReadAgainFailsToRewind) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abcdefghij\n", 11), 11);
  close(ends[1]);
  LineReader reader(Descriptor{ends[0]}, FileId{}, 4);
  EXPECT_EQ(ReadAll(reader), "abcdefghij\n");
  // The rewind inside ReadAll, before anything was read, had to succeed on the pipe; only this one
  // needs bytes that are gone. ESPIPE is the error of a seek on a pipe.
  const Result<void> rewound = reader.Rewind();
  ASSERT_FALSE(rewound.ok());
  EXPECT_EQ(rewound.error().code, ESPIPE);
}

TEST(LineReader, TakePieceStopsAfterEachLineFeed) {
  LineReader reader(Descriptor(MemoryFile("ab\n\ncd")), FileId{}, 16);
  ASSERT_TRUE(reader.Fill().ok());
  bool ends_line = false;
  EXPECT_EQ(reader.TakePiece(ends_line), "ab\n");
  EXPECT_TRUE(ends_line);
  EXPECT_EQ(reader.TakePiece(ends_line), "\n");
  EXPECT_TRUE(ends_line);
  // The input ends without a line feed, so the rest comes back as a piece that ends no line.
  EXPECT_EQ(reader.TakePiece(ends_line), "cd");
  EXPECT_FALSE(ends_line);
}

TEST(LineReader, OpenReadsWhatFitsIntoMemoryAndMapsALargerFile) {
  struct Case {
    size_t size;
    bool mapped;
  };
  // A buffer of 4 bytes, windows of 8, files of up to 16 bytes read whole.
  const Case cases[] = {{3, false}, {16, false}, {17, true}};
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "T", std::string(c.size, 'a'));
    // 16 bytes is the last size read whole, though it is four times the buffer asked for, and 17
    // the first that is mapped.
    const Result<std::unique_ptr<LineReader>> reader = LineReader::Open(dir / "T", 4, 8, 16);
    ASSERT_TRUE(reader.ok()) << c.size;
    EXPECT_EQ((*reader)->mapped(), c.mapped) << c.size;
    EXPECT_EQ(ReadAll(**reader), std::string(c.size, 'a')) << c.size;
  }
}

TEST(LineReader, OpenFailsOnADirectoryAndOnAMissingFile) {
  ScratchDir dir;
  const Result<std::unique_ptr<LineReader>> directory = LineReader::Open(dir.path(), 16);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().code, EISDIR);
  const Result<std::unique_ptr<LineReader>> missing = LineReader::Open(dir / "missing", 16);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace seriesgen::testing

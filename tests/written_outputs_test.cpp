// The table of the files written: every file kept is found with its first number, any other is
// not, across volumes and through the growth of its parts.
#include "files/written_outputs.h"

#include "gtest/gtest.h"

namespace seriesgen::testing {
namespace {

TEST(WrittenOutputs, FindsEveryFileKeptAndNoOther) {
  WrittenOutputs written;
  EXPECT_TRUE(written.empty());
  EXPECT_FALSE(written.Find({1, 1}));
  // Inodes that follow each other, as a directory's do, on two volumes.
  constexpr long long kFiles = 200'000;
  for (long long n = 1; n <= kFiles; ++n) {
    written.Add({static_cast<uint64_t>(n % 2 + 10), static_cast<uint64_t>(1000 + n)}, n);
  }
  for (long long n = 1; n <= kFiles; ++n) {
    const std::optional<long long> found =
        written.Find({static_cast<uint64_t>(n % 2 + 10), static_cast<uint64_t>(1000 + n)});
    ASSERT_TRUE(found) << n;
    ASSERT_EQ(*found, n);
    // The same index on the other volume, and on one never seen, is another file.
    ASSERT_FALSE(
        written.Find({static_cast<uint64_t>((n + 1) % 2 + 10), static_cast<uint64_t>(1000 + n)}));
    ASSERT_FALSE(written.Find({99, static_cast<uint64_t>(1000 + n)}));
  }
  // A file kept again keeps its first number.
  written.Add({11, 1001}, 7);
  EXPECT_EQ(written.Find({11, 1001}), 1);
}

}  // namespace
}  // namespace seriesgen::testing

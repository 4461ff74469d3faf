// Runs the built tool with -C over the outputs of an earlier run and checks that an output that
// already holds its bytes is left as it was (its inode and its times of modification and change
// kept), that every other one is written as without -C, and that the names, the manifest and the
// exit status are those of a run without -C.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

timespec ChangeTime(const struct stat& st) {
#ifdef __APPLE__
  return st.st_ctimespec;
#else
  return st.st_ctim;
#endif
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What a file left as it was keeps.
struct Identity {
  ino_t inode = 0;
  timespec modified = {};
  timespec changed = {};
  std::string content;
};

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_ino, ModificationTime(st), ChangeTime(st), ReadFile(path).value_or("")};
}

// Every regular file under dir (followed through links), by its path relative to dir.
std::map<std::string, Identity> Snapshot(const std::string& dir) {
  std::map<std::string, Identity> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    if (const std::optional<Identity> identity = IdentityOf(entry.path().string())) {
      files[name] = *identity;
    }
  }
  return files;
}

// A time well in the past, so that a write moves a file's modification time for sure.
constexpr timespec kPast = {1'000'000'000, 0};

void SetInThePast(const std::string& path) {
  const timespec times[2] = {kPast, kPast};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Waits until the clock that stamps a change has passed every change time in files, so that a
// change made to one of them from now on moves its change time.
void LetTheClockPass(const std::map<std::string, Identity>& files) {
#ifdef CLOCK_REALTIME_COARSE
  constexpr clockid_t kClock = CLOCK_REALTIME_COARSE;
#else
  constexpr clockid_t kClock = CLOCK_REALTIME;
#endif
  timespec latest = {};
  for (const auto& [name, identity] : files) {
    if (Before(latest, identity.changed)) latest = identity.changed;
  }
  for (timespec now = {}; clock_gettime(kClock, &now) == 0 && !Before(latest, now);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Sets every file under dir in the past and lets the clock pass; what they are then.
std::map<std::string, Identity> StampAll(const std::string& dir) {
  for (const auto& [name, identity] : Snapshot(dir)) SetInThePast(dir + "/" + name);
  LetTheClockPass(Snapshot(dir));
  return Snapshot(dir);
}

void ExpectUntouched(const std::string& name, const Identity& before, const Identity& after,
                     const std::string& what) {
  EXPECT_EQ(after.content, before.content) << what << ": " << name;
  EXPECT_EQ(after.inode, before.inode) << what << ": " << name;
  EXPECT_TRUE(SameTime(after.modified, before.modified))
      << what << ": " << name << " was modified at " << after.modified.tv_sec;
  EXPECT_TRUE(SameTime(after.changed, before.changed))
      << what << ": " << name << "'s change time moved";
}

// A file written as without -C: in place, when it existed, and so under its inode.
void ExpectRewritten(const std::string& name, const std::optional<Identity>& before,
                     const std::optional<Identity>& after, const std::string& content,
                     const std::string& what) {
  ASSERT_TRUE(after) << what << ": " << name << " is missing";
  EXPECT_EQ(after->content, content) << what << ": " << name;
  EXPECT_FALSE(SameTime(after->modified, kPast)) << what << ": " << name << " was not written";
  if (before) {
    EXPECT_EQ(after->inode, before->inode) << what << ": " << name;
  }
}

// The names a snapshot holds, with those of more files.
std::set<std::string> NamesOf(const std::map<std::string, Identity>& files,
                              const std::map<std::string, std::string>& more = {}) {
  std::set<std::string> names;
  for (const auto& [name, identity] : files) names.insert(name);
  for (const auto& [name, content] : more) names.insert(name);
  return names;
}

std::vector<std::string> WithCompare(std::vector<std::string> args) {
  args.insert(args.begin(), "-C");
  return args;
}

std::string Names(const std::string& base, int count) {
  std::string names;
  for (int i = 1; i <= count; ++i) names += FileName(base, i) + "\n";
  return names;
}

// A process's state letter: 'Z' once it has ended and is not yet waited for.
char StateOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Where in the kernel a process waits.
std::string WaitChannel(pid_t pid) {
  return ReadFile("/proc/" + std::to_string(pid) + "/wchan").value_or("");
}

bool HasWaitChannels() { return access("/proc/self/wchan", F_OK) == 0; }

// Bytes that wait in a pipe to be read.
int Unread(int fd) {
  int count = -1;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// What a pipe holds: all of it now, without waiting, or up to its end.
std::string Drain(int fd, bool now = true) {
  std::string content;
  if (now) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char chunk[4096];
  for (ssize_t count; (count = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, count);
  return content;
}

// Writes the files of a fixture: a name ending in / is a directory.
void WriteFiles(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) {
    if (name.ends_with('/')) {
      ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0) << name;
    } else {
      WriteFile(dir + "/" + name, content);
    }
  }
}

// A link of a fixture: a hard one, or a symbolic one that holds target as it is.
struct FixtureLink {
  bool symbolic;
  std::string target;
  std::string name;
};

void MakeLinks(const std::string& dir, const std::vector<FixtureLink>& links) {
  for (const FixtureLink& l : links) {
    const std::string name = dir + "/" + l.name;
    if (l.symbolic) {
      ASSERT_EQ(symlink(l.target.c_str(), name.c_str()), 0) << l.name;
    } else {
      ASSERT_EQ(link((dir + "/" + l.target).c_str(), name.c_str()), 0) << l.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A run again over its own outputs.

TEST(CompareRerun, NothingChangedLeavesEveryFileAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> inputs;
  };
  const Case cases[] = {
      {"one placeholder, a comment and an empty value",
       {"-m", "M.csv", "DECK", "XX", "LIST"},
       {{"DECK.dat", "v=XX\nw=XX\n"}, {"LIST", ";c\n1\n\n22\n"}}},
      {"a header of columns, another directory, width and extension",
       {"-H", "-o", "runs", "-w", "4", "-x", "inp", "-m", "runs/M.csv", "DECK", "LIST"},
       {{"DECK.inp", "t=TEMP p=PRES\r\n"},
        {"LIST", "TEMP,PRES\n300,1.5\n310,\"2,5\"\n"},
        {"runs/", ""}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFiles(dir.path(), c.inputs);
    const RunResult first = RunTool(dir.path(), c.args);
    ASSERT_EQ(first.exit_code, 0) << c.what << ": " << first.out;
    const std::map<std::string, Identity> before = StampAll(dir.path());
    const RunResult again = RunTool(dir.path(), WithCompare(c.args));
    EXPECT_EQ(again.exit_code, 0) << c.what;
    EXPECT_EQ(again.out, first.out) << c.what;
    EXPECT_EQ(again.err, "") << c.what;
    const std::map<std::string, Identity> after = Snapshot(dir.path());
    EXPECT_EQ(NamesOf(after), NamesOf(before)) << c.what;
    for (const auto& [name, identity] : before) {
      if (after.contains(name)) ExpectUntouched(name, identity, after.at(name), c.what);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What changed since the earlier run: its inputs, its outputs or its manifest.

const std::string kDeck = "a=XX\n";
const std::string kTable = "10\n20\n30\n";
const std::string kManifest =
    "number,file,XX\n1,DECK001.dat,10\n2,DECK002.dat,20\n3,DECK003.dat,30\n";

struct ChangeCase {
  const char* what;
  std::map<std::string, std::string> changes;  // files written between the two runs
  std::string out;                             // after the credit line
  std::map<std::string, std::string> written;  // the files the run with -C writes, as they end
  std::vector<std::string> removed = {};       // files removed between the two runs
  std::vector<std::string> args = {"DECK", "XX", "LIST"};  // after -C -m M.csv
  std::string deck = kDeck;                                // of the earlier run
  std::string table = kTable;                              // of the earlier run
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }

class CompareChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CompareChanges, OnlyWhatDiffersIsWritten) {
  const ChangeCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", c.deck);
  WriteFile(dir / "LIST", c.table);
  std::vector<std::string> args = {"-m", "M.csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ASSERT_EQ(RunTool(dir.path(), args).exit_code, 0);
  WriteFiles(dir.path(), c.changes);
  for (const std::string& name : c.removed) ASSERT_EQ(unlink((dir / name).c_str()), 0) << name;
  const std::map<std::string, Identity> before = StampAll(dir.path());

  const RunResult run = RunTool(dir.path(), WithCompare(args));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + c.out);
  EXPECT_EQ(run.err, "");
  const std::map<std::string, Identity> after = Snapshot(dir.path());
  EXPECT_EQ(NamesOf(after), NamesOf(before, c.written));
  for (const auto& [name, content] : c.written) {
    const auto was = before.find(name);
    const auto is = after.find(name);
    ExpectRewritten(name, was == before.end() ? std::nullopt : std::optional(was->second),
                    is == after.end() ? std::nullopt : std::optional(is->second), content, c.what);
  }
  for (const auto& [name, identity] : before) {
    if (!c.written.contains(name) && after.contains(name)) {
      ExpectUntouched(name, identity, after.at(name), c.what);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareChanges,
    ::testing::Values(
        // The table changed.
        ChangeCase{
            "a value changed at its length",
            {{"LIST", "10\n25\n30\n"}},
            Names("DECK", 3),
            {{"DECK002.dat", "a=25\n"},
             {"M.csv", "number,file,XX\n1,DECK001.dat,10\n2,DECK002.dat,25\n3,DECK003.dat,30\n"}}},
        ChangeCase{"a value changed at another length",
                   {{"LIST", "10\n2000\n30\n"}},
                   Names("DECK", 3),
                   {{"DECK002.dat", "a=2000\n"},
                    {"M.csv",
                     "number,file,XX\n1,DECK001.dat,10\n2,DECK002.dat,2000\n3,DECK003.dat,30\n"}}},
        ChangeCase{"a row added",
                   {{"LIST", "10\n20\n30\n40\n"}},
                   Names("DECK", 4),
                   {{"DECK004.dat", "a=40\n"}, {"M.csv", kManifest + "4,DECK004.dat,40\n"}}},
        ChangeCase{"a row removed, the last deck kept as a run without -C keeps it",
                   {{"LIST", "10\n20\n"}},
                   Names("DECK", 2),
                   {{"M.csv", "number,file,XX\n1,DECK001.dat,10\n2,DECK002.dat,20\n"}}},
        ChangeCase{"a row of two placeholders changed in one field",
                   {{"LIST", "1,2\n3,5\n"}},
                   Names("DECK", 2),
                   {{"DECK002.dat", "a=3 b=5\n"},
                    {"M.csv", "number,file,A,B\n1,DECK001.dat,1,2\n2,DECK002.dat,3,5\n"}},
                   {},
                   {"-d", ",", "DECK", "A,B", "LIST"},
                   "a=A b=B\n",
                   "1,2\n3,4\n"},
        ChangeCase{"the template changed and not the table",
                   {{"DECK.dat", "a=XX!\n"}},
                   Names("DECK", 3),
                   {{"DECK001.dat", "a=10!\n"},
                    {"DECK002.dat", "a=20!\n"},
                    {"DECK003.dat", "a=30!\n"},
                    {"M.csv", kManifest}}},

        // A deck changed by hand. The manifest is cut before the deck is written, so that no old
        // row describes a deck that is being written, and then written again with the same rows.
        ChangeCase{"a deck edited at its size",
                   {{"DECK002.dat", "a=21\n"}},
                   Names("DECK", 3),
                   {{"DECK002.dat", "a=20\n"}, {"M.csv", kManifest}}},
        ChangeCase{"a deck cut short",
                   {{"DECK002.dat", "a=2"}},
                   Names("DECK", 3),
                   {{"DECK002.dat", "a=20\n"}, {"M.csv", kManifest}}},
        ChangeCase{"a deck with more after its bytes",
                   {{"DECK002.dat", "a=20\na=20\n"}},
                   Names("DECK", 3),
                   {{"DECK002.dat", "a=20\n"}, {"M.csv", kManifest}}},
        ChangeCase{"a deck emptied",
                   {{"DECK002.dat", ""}},
                   Names("DECK", 3),
                   {{"DECK002.dat", "a=20\n"}, {"M.csv", kManifest}}},
        ChangeCase{"a deck removed",
                   {},
                   Names("DECK", 3),
                   {{"DECK002.dat", "a=20\n"}, {"M.csv", kManifest}},
                   {"DECK002.dat"}},

        // The manifest changed by hand: it is written from its first difference on.
        ChangeCase{
            "the manifest edited at its size",
            {{"M.csv", "number,file,XX\n1,DECK001.dat,10\n2,DECK002.dat,21\n3,DECK003.dat,30\n"}},
            Names("DECK", 3),
            {{"M.csv", kManifest}}},
        ChangeCase{"the manifest cut short",
                   {{"M.csv", "number,file,XX\n1,DECK001.dat,10\n2,DEC"}},
                   Names("DECK", 3),
                   {{"M.csv", kManifest}}},
        ChangeCase{"the manifest with more after its bytes",
                   {{"M.csv", kManifest + "4,DECK004.dat,40\n"}},
                   Names("DECK", 3),
                   {{"M.csv", kManifest}}},
        // No byte of the manifest matches, one does, or a line does: the old bytes, whichever
        // are read before the first difference, are replaced and none stay in front.
        ChangeCase{"the manifest saved with a byte order mark and CRLF line ends",
                   {{"M.csv",
                     "\xEF\xBB\xBFnumber,file,XX\r\n1,DECK001.dat,10\r\n"
                     "2,DECK002.dat,20\r\n3,DECK003.dat,30\r\n"}},
                   Names("DECK", 3),
                   {{"M.csv", kManifest}}},
        ChangeCase{"the manifest differing from its second byte",
                   {{"M.csv", "nUMBER,FILE,XX\n"}},
                   Names("DECK", 3),
                   {{"M.csv", kManifest}}},
        ChangeCase{"the manifest saved with CRLF line ends",
                   {{"M.csv",
                     "number,file,XX\r\n1,DECK001.dat,10\r\n2,DECK002.dat,20\r\n"
                     "3,DECK003.dat,30\r\n"}},
                   Names("DECK", 3),
                   {{"M.csv", kManifest}}}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// A template held whole in memory (past the reading buffer or not) is compared from the copy's
// size first; a larger one is compared a window at a time as the copy goes. Either way a deck
// that differs in one byte anywhere, or by one byte in size, is written, and only that deck.
TEST(CompareAtAnySize, OnlyTheDecksThatDifferAreWritten) {
  struct Edit {
    const char* what;
    std::string (*edit)(std::string);
  };
  const Edit edits[] = {
      {"none", [](std::string s) { return s; }},
      {"the first byte changed",
       [](std::string s) {
         s[0] ^= 1;
         return s;
       }},
      {"a byte in the middle changed",
       [](std::string s) {
         s[s.size() / 2] ^= 1;
         return s;
       }},
      {"the last byte changed",
       [](std::string s) {
         s.back() ^= 1;
         return s;
       }},
      {"the last byte dropped",
       [](std::string s) {
         s.pop_back();
         return s;
       }},
      {"a byte added", [](std::string s) { return s + "\n"; }},
      {"cut in half", [](std::string s) { return s.substr(0, s.size() / 2); }},
  };
  const int count = static_cast<int>(std::size(edits));
  for (size_t size : {size_t{1} << 10, size_t{200} << 10, size_t{7} << 20}) {
    const size_t lines = size / 32;
    auto deck = [&](const std::string& value) {
      std::string text;
      for (size_t i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " holds " + value + " and some padding\n";
      }
      return text;
    };
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", deck("XX"));
    std::string table;
    for (int i = 1; i <= count; ++i) table += std::to_string(i) + "\n";
    WriteFile(dir / "LIST", table);
    ASSERT_EQ(RunTool(dir.path(), {"DECK", "XX", "LIST"}).exit_code, 0) << size;
    for (int i = 1; i <= count; ++i) {
      WriteFile(dir / FileName("DECK", i), edits[i - 1].edit(deck(std::to_string(i))));
    }
    const std::map<std::string, Identity> before = StampAll(dir.path());
    const RunResult run = RunTool(dir.path(), {"-C", "DECK", "XX", "LIST"});
    EXPECT_EQ(run.exit_code, 0) << size;
    EXPECT_EQ(run.out, CreditLine() + Names("DECK", count)) << size;
    const std::map<std::string, Identity> after = Snapshot(dir.path());
    ASSERT_EQ(NamesOf(after), NamesOf(before)) << size;
    for (int i = 1; i <= count; ++i) {
      const std::string name = FileName("DECK", i);
      const std::string what = std::to_string(size) + " bytes, " + edits[i - 1].what;
      if (i == 1) {
        ExpectUntouched(name, before.at(name), after.at(name), what);
      } else {
        ExpectRewritten(name, before.at(name), after.at(name), deck(std::to_string(i)), what);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A deck that may not be written.

// The decks may not be written: they are read-only files (which root may write all the same), or
// on a file system mounted read-only.
class CompareReadOnly : public ::testing::TestWithParam<bool> {};

TEST_P(CompareReadOnly, AnUnchangedDeckIsNoFailureAndAChangedOneStillFails) {
  const bool read_only_mount = GetParam();
  if (!read_only_mount && geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  ScratchDir dir;
  SmallFileSystem fs(dir / "ro", "64k");
  if (read_only_mount && !fs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "ro/DECK001.dat", "v=1\n");
  WriteFile(dir / "ro/DECK002.dat", "v=2\n");
  for (const char* name : {"ro/DECK001.dat", "ro/DECK002.dat"}) {
    SetInThePast(dir / name);
    ASSERT_EQ(chmod((dir / name).c_str(), 0444), 0);
  }
  if (read_only_mount) {
    ASSERT_TRUE(fs.Freeze());
  }
  LetTheClockPass(Snapshot(dir / "ro"));
  const std::map<std::string, Identity> before = Snapshot(dir / "ro");

  WriteFile(dir / "LIST", "1\n2\n");
  RunResult run = RunTool(dir.path(), {"-C", "-o", "ro", "-m", "M.csv", "DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, CreditLine() + Names("ro/DECK", 2));
  EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file,XX\n1,ro/DECK001.dat,1\n2,ro/DECK002.dat,2\n"s);

  // The second deck differs now: it fails as without -C, and the first still does not.
  WriteFile(dir / "LIST", "1\n3\n");
  const RunResult plain = RunTool(dir.path(), {"-o", "ro", "-m", "M.csv", "DECK", "XX", "LIST"});
  const std::string refused = "Unable to create ro/DECK002.dat: ";
  const size_t at = plain.out.find(refused);
  ASSERT_NE(at, std::string::npos) << plain.out;
  const std::string reason = plain.out.substr(at + refused.size());
  run = RunTool(dir.path(), {"-C", "-o", "ro", "-m", "M.csv", "DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() + Names("ro/DECK", 2) + refused + reason);
  EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file,XX\n1,ro/DECK001.dat,1\n"s);

  const std::map<std::string, Identity> after = Snapshot(dir / "ro");
  ASSERT_EQ(NamesOf(after), NamesOf(before));
  for (const auto& [name, identity] : before) {
    ExpectUntouched(name, identity, after.at(name), read_only_mount ? "mount" : "file");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareReadOnly, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "Mount" : "File");
                         });

// A deck that may not be written and holds its bytes is no failure, but only once: a later row
// whose name leads to it (through a link) is refused as it would be were the deck written.
TEST(CompareReadOnly, ALaterRowThatReachesAnUnchangedDeckIsRefused) {
  ScratchDir dir;
  SmallFileSystem fs(dir / "ro", "64k");
  if (!fs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  WriteFile(dir / "DECK.dat", "v=XX\n");
  ASSERT_EQ(mkdir((dir / "ro/a").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a", (dir / "ro/b").c_str()), 0);
  WriteFile(dir / "ro/a/in", "v=1\n");
  ASSERT_TRUE(fs.Freeze());
  WriteFile(dir / "ROWS", "N,XX\na,1\nb,1\n");
  const RunResult run =
      RunTool(dir.path(), {"-C", "-o", "ro", "-m", "M.csv", "-H", "-p", "{N}/in", "DECK", "ROWS"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "ro/a/in\nro/b/in\n"
                         "Unable to create ro/b/in: it is the output of number 1, "
                         "written by this run\n");
  EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file,N,XX\n1,ro/a/in,a,1\n"s);
}

// A deck that may be written but not read cannot be compared: it is written as without -C.
TEST(CompareWriteOnly, ADeckThatMayNotBeReadIsWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read a file that is not readable";
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n");
  WriteFile(dir / "DECK001.dat", "v=0\n");
  ASSERT_EQ(chmod((dir / "DECK001.dat").c_str(), 0200), 0);
  const RunResult run = RunTool(dir.path(), {"-C", "DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\n");
  ASSERT_EQ(chmod((dir / "DECK001.dat").c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=1\n"s);
}

// ---------------------------------------------------------------------------------------------
// What is refused before any byte is emptied is refused first, whatever the file holds.

TEST(CompareRefusals, ComeBeforeTheComparison) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::vector<FixtureLink> links;
    int exit_code;
    std::string out;                             // after the credit line
    std::map<std::string, std::string> written;  // the files the run writes
    std::string stdout_file = "";
    std::string err = "";
  };
  const Case cases[] = {
      {"the table under an output's name, holding what that output would get",
       {"-C", "DECK", "XX", "LIST"},
       {{"DECK.dat", "XX\nb\n"}, {"LIST", "a\nb\n"}},
       {{false, "LIST", "DECK001.dat"}},
       1,
       "DECK001.dat\nUnable to create DECK001.dat: it is an input file\nDECK002.dat\n",
       {{"DECK002.dat", "b\nb\n"}}},
      {"the template under an output's name, holding what that output would get",
       {"-C", "DECK", "XX", "LIST"},
       {{"DECK.dat", "XX\n"}, {"LIST", "XX\ny\n"}},
       {{true, "DECK.dat", "DECK001.dat"}},
       1,
       "DECK001.dat\nUnable to create DECK001.dat: it is an input file\nDECK002.dat\n",
       {{"DECK002.dat", "y\n"}},
       "",
       // A first value that is the placeholder's name may be a header given without -H.
       "seriesgen: warning: ScriptFile LIST line 1, its first row, holds the names of the "
       "placeholders; give -H if it is the header\n"},
      {"the template as the manifest, holding what the manifest would get",
       {"-C", "-m", "DECK.dat", "DECK", "XX", "LIST"},
       {{"DECK.dat", "number,file,XX\n1,DECK001.dat,a\n"}, {"LIST", "a\n"}},
       {},
       1,
       "Unable to create DECK.dat: it is an input file\n",
       {}},
      {"standard output sent to an output's name that holds what that output would get",
       {"-C", "DECK", "XX", "LIST"},
       {{"DECK.dat", "v=XX\n"}, {"LIST", "1\n2\n"}, {"DECK001.dat", "v=1\n"}},
       {},
       1,
       "DECK001.dat\nUnable to create DECK001.dat: it is standard output\nDECK002.dat\n",
       {{"DECK002.dat", "v=2\n"}},
       "DECK001.dat"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFiles(dir.path(), c.files);
    MakeLinks(dir.path(), c.links);
    const std::map<std::string, Identity> before = StampAll(dir.path());
    RunOptions options;
    if (!c.stdout_file.empty()) {
      options.stdout_mode = StdoutMode::kFile;
      options.stdout_file = c.stdout_file;
    }
    const RunResult run = RunTool(dir.path(), c.args, options);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    // Standard output sent to a file is appended to what the file held.
    const std::string held = before.contains(c.stdout_file) ? before.at(c.stdout_file).content : "";
    const std::string out =
        c.stdout_file.empty() ? run.out : ReadFile(dir / c.stdout_file).value_or("");
    EXPECT_EQ(out, held + CreditLine() + c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    const std::map<std::string, Identity> after = Snapshot(dir.path());
    EXPECT_EQ(NamesOf(after), NamesOf(before, c.written)) << c.what;
    for (const auto& [name, content] : c.written) {
      EXPECT_EQ(ReadFile(dir / name), content) << c.what << ": " << name;
    }
    for (const auto& [name, identity] : before) {
      if (name != c.stdout_file && after.contains(name)) {
        ExpectUntouched(name, identity, after.at(name), c.what);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A FIFO under an output's name: written as without -C, never read.

// Whether a wait channel is the open of a FIFO, waiting for the other end.
bool InFifoOpen(const std::string& where) {
  return where.find("fifo") != std::string::npos ||
         where.find("wait_for_partner") != std::string::npos;
}

#ifdef __linux__
// The file that the traced tool's descriptor fd is open on, and whether for writing, as Linux's
// /proc tells it.
struct TraceeFile {
  std::string path;
  bool writes = false;
};
std::optional<TraceeFile> TraceeFileOf(pid_t pid, int fd) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path path =
      std::filesystem::read_symlink(process + "/fd/" + std::to_string(fd), error);
  const std::string info = ReadFile(process + "/fdinfo/" + std::to_string(fd)).value_or("");
  const size_t flags = info.find("flags:");
  if (error || flags == std::string::npos) return std::nullopt;
  const unsigned long mode = std::stoul(info.substr(flags + 6), nullptr, 8) & O_ACCMODE;
  return TraceeFile{path.string(), mode != O_RDONLY};
}

// Whether the traced tool writes to path through another descriptor than fd.
bool WritesThroughAnother(pid_t pid, int fd, const std::string& path) {
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const int other = std::stoi(entry.path().filename().string());
    if (other == fd) continue;
    const std::optional<TraceeFile> file = TraceeFileOf(pid, other);
    if (file && file->writes && file->path == path) return true;
  }
  return false;
}
#endif

TEST(CompareFifo, IsWrittenAndNeverRead) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  if (!HasWaitChannels()) GTEST_SKIP() << "/proc/PID/wchan is Linux's";
  enum class Reader {
    kComesOnceTheRunWaits,  // opens the FIFO once the run waits in its open for a reader
    kWaitsBeforeTheRun,     // waits in its own open before the run starts
    kHeldWithTheBytes,      // the test holds the FIFO open, the very bytes waiting in it
  };
  struct Case {
    const char* what;
    std::string fifo;
    Reader reader;
  };
  const Case cases[] = {
      {"a deck, its reader coming once the run waits", "DECK002.dat",
       Reader::kComesOnceTheRunWaits},
      {"a deck, its reader waiting before the run", "DECK002.dat", Reader::kWaitsBeforeTheRun},
      {"a deck that holds the bytes it would get", "DECK002.dat", Reader::kHeldWithTheBytes},
      {"the manifest, its reader coming once the run waits", "M.csv",
       Reader::kComesOnceTheRunWaits},
      {"the manifest, its reader waiting before the run", "M.csv", Reader::kWaitsBeforeTheRun},
      {"the manifest, that holds the bytes it would get", "M.csv", Reader::kHeldWithTheBytes},
  };
  const std::vector<std::string> args = {"seriesgen", "-C", "-m", "M.csv", "DECK", "XX", "LIST"};
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    WriteFile(dir / "LIST", "1\n2\n");
    const std::string manifest = "number,file,XX\n1,DECK001.dat,1\n2,DECK002.dat,2\n";
    const std::string expected = c.fifo == "M.csv" ? manifest : "v=2\n";
    const std::string fifo = dir / c.fifo;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << c.what;
    RunResult run;
    switch (c.reader) {
      case Reader::kComesOnceTheRunWaits: {
        ToolProcess tool(dir.path(), args);
        // Without a reader the run can only wait in the open of the FIFO for one.
        EXPECT_TRUE(WaitUntil([&] {
          return StateOf(tool.pid()) == 'Z' || InFifoOpen(WaitChannel(tool.pid()));
        })) << c.what
            << ": " << WaitChannel(tool.pid());
        const bool ended = StateOf(tool.pid()) == 'Z';
        EXPECT_FALSE(ended) << c.what << ": the run ended without a reader of " << c.fifo
                            << ", so what it wrote into it is lost";
        // The reader also lets a run that waits go on.
        const std::optional<std::string> got = ended ? std::nullopt : ReadFifoOutput(fifo);
        run = tool.Wait();
        if (!ended) {
          EXPECT_EQ(got, expected) << c.what;
        }
        break;
      }
      case Reader::kWaitsBeforeTheRun: {
#ifndef __linux__
        // Finding the reader in its open and holding the tool at each close needs Linux's
        // /proc and ptrace.
        continue;
#else
        // An open for reading and writing wakes the reader; a writer that then leaves the FIFO
        // with no writer before its bytes are in it ends the file for the reader, who reads
        // nothing. The tool is held at each of its closes to see that none leaves it so,
        // whether or not the reader comes to read in between.
        std::atomic<long> reader_id = 0;
        std::optional<std::string> got;
        std::thread reader([&] {
          reader_id = syscall(SYS_gettid);
          const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return;
          got = Drain(fd, false);
          close(fd);
        });
        EXPECT_TRUE(WaitUntil([&] {
          return reader_id != 0 &&
                 InFifoOpen(ReadFile("/proc/self/task/" + std::to_string(reader_id) + "/wchan")
                                .value_or(""));
        })) << c.what;
        const std::string fifo_path = std::filesystem::canonical(fifo).string();
        bool written = false;
        bool left_without_writer = false;
        const std::vector<std::string> arguments(args.begin() + 1, args.end());
        const TracedRun traced =
            TraceTool(dir.path(), arguments, dir / "out.txt", dir / "err.txt",
                      [&](pid_t pid, const __ptrace_syscall_info& info) {
                        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return;
                        const uint64_t call = info.entry.nr;
                        if (call != SYS_close && call != SYS_write && call != SYS_writev) return;
                        const int fd = static_cast<int>(info.entry.args[0]);
                        const std::optional<TraceeFile> file = TraceeFileOf(pid, fd);
                        if (!file || file->path != fifo_path || !file->writes) return;
                        if (call != SYS_close) {
                          written = true;
                        } else if (!written && !WritesThroughAnother(pid, fd, fifo_path)) {
                          left_without_writer = true;
                        }
                      });
        if (WhyNotTraced(traced) != nullptr) {
          // Where the tool cannot be held, it runs freely and only what the reader got is seen.
          run = ToolProcess(dir.path(), args).Wait();
        } else {
          EXPECT_NE(traced.outcome, TracedRun::Outcome::kTimedOut) << c.what;
          EXPECT_FALSE(left_without_writer) << c.what;
          run.exit_code = WIFEXITED(traced.status) ? WEXITSTATUS(traced.status) : -1;
          run.out = ReadFile(dir / "out.txt").value_or("");
          run.err = ReadFile(dir / "err.txt").value_or("");
        }
        // Lets a reader that still waits go.
        const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (release >= 0) close(release);
        reader.join();
        EXPECT_EQ(got, expected) << c.what;
        break;
#endif
      }
      case Reader::kHeldWithTheBytes: {
        const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0) << c.what;
        ASSERT_EQ(write(held, expected.data(), expected.size()), ssize_t(expected.size()));
        run = ToolProcess(dir.path(), args).Wait();
        EXPECT_EQ(Drain(held), expected + expected) << c.what;
        close(held);
        break;
      }
    }
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.out << run.err;
    EXPECT_EQ(run.out, CreditLine() + Names("DECK", 2)) << c.what;
    if (c.fifo != "M.csv") {
      EXPECT_EQ(ReadFile(dir / "M.csv"), manifest) << c.what;
    }
    if (c.fifo != "DECK002.dat") {
      EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n"s) << c.what;
    }
    EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=1\n"s) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// An interruption: a deck compared, whole or half way, is left as it was, and the manifest lists
// exactly the files that the run has finished.

TEST(CompareInterruption, LeavesTheComparedDeckAsItWas) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  if (!HasWaitChannels()) GTEST_SKIP() << "/proc/PID/wchan is Linux's";
  struct Case {
    const char* what;
    bool template_fifo;  // else the table is the FIFO, held after its first row
  };
  const Case cases[] = {
      {"while the run waits for the table, the first deck compared whole", false},
      {"while the first deck is compared, its template held half way", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Past the tool's reading buffer, so that what it has taken of a FIFO template is compared.
    const size_t body_size = c.template_fifo ? size_t{1} << 20 : 0;
    std::string body = "v=XX\n";
    while (body.size() < body_size) {
      body += "a line of padding, " + std::to_string(body.size()) + "\n";
    }
    WriteFile(dir / "DECK.dat", body);
    WriteFile(dir / "EARLIER", "1\n2\n3\n");
    ASSERT_EQ(RunTool(dir.path(), {"-m", "M.csv", "DECK", "XX", "EARLIER"}).exit_code, 0);
    ASSERT_EQ(unlink((dir / "EARLIER").c_str()), 0);
    const std::string deck_1 = ReadFile(dir / "DECK001.dat").value_or("");
    WriteFile(dir / "DECK002.dat", "old\n");
    const std::string fifo = c.template_fifo ? "DECK.dat" : "LIST";
    if (c.template_fifo) {
      ASSERT_EQ(unlink((dir / "DECK.dat").c_str()), 0);
      WriteFile(dir / "LIST", "1\n");
    }
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
    const std::map<std::string, Identity> before = StampAll(dir.path());

    ToolProcess tool(dir.path(), {"seriesgen", "-C", "-m", "M.csv", "DECK", "XX", "LIST"});
    // Not assertions: the run is ended by the signal below either way.
    const int feed = open((dir / fifo).c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(feed, 0) << c.what;
    const std::string sent = c.template_fifo ? body.substr(0, body.size() * 6 / 10) : "1\n";
    EXPECT_EQ(write(feed, sent.data(), sent.size()), ssize_t(sent.size())) << c.what;
    // All that was sent is taken, and the run waits for more.
    EXPECT_TRUE(WaitUntil([&] {
      return Unread(feed) == 0 && WaitChannel(tool.pid()).find("pipe_read") != std::string::npos &&
             (c.template_fifo || CapturedOut(dir.path()) == CreditLine() + "DECK001.dat\n");
    })) << c.what
        << ": " << WaitChannel(tool.pid());
    kill(tool.pid(), SIGTERM);
    const RunResult run = tool.Wait();
    close(feed);
    EXPECT_EQ(run.signal, SIGTERM) << c.what;
    EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\n") << c.what;

    const std::map<std::string, Identity> after = Snapshot(dir.path());
    EXPECT_EQ(NamesOf(after), NamesOf(before)) << c.what;
    EXPECT_EQ(after.at("DECK001.dat").content, deck_1) << c.what;
    for (const auto& [name, identity] : before) {
      if (name != "M.csv" && after.contains(name)) {
        ExpectUntouched(name, identity, after.at(name), c.what);
      }
    }
    // Cut where the run stopped: the first deck is listed once the run has finished it.
    EXPECT_EQ(after.at("M.csv").content,
              c.template_fifo ? "number,file,XX\n" : "number,file,XX\n1,DECK001.dat,1\n")
        << c.what;
  }
}

// A deck that differs is cut after the bytes it shares with its copy, and written on from there:
// a run killed right after the cut leaves the start of the new deck, as an emptied one is, never
// new bytes before old ones.
TEST(CompareInterruption, AKilledRewriteLeavesTheStartOfTheNewDeck) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
#ifndef __linux__
  GTEST_SKIP() << "holding the tool at the end of one system call needs Linux's ptrace";
#else
  const std::string tail(3000, 't');
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string old_deck;
  };
  const Case cases[] = {
      {"-C, the same size", {"-C", "DECK", "XX", "LIST"}, "head 1 " + tail + "\n"},
      {"-C, another size", {"-C", "DECK", "XX", "LIST"}, "head 11 " + tail + "\n"},
      {"without -C", {"DECK", "XX", "LIST"}, "head 1 " + tail + "\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "head XX " + tail + "\n");
    WriteFile(dir / "LIST", "2\n");
    WriteFile(dir / "DECK001.dat", c.old_deck);
    const std::string deck = "head 2 " + tail + "\n";
    // Killed at the end of the first ftruncate(2), the cut.
    bool cut = false;
    const TracedRun traced =
        TraceTool(dir.path(), c.args, dir / "out.txt", dir / "err.txt",
                  [&](pid_t pid, const __ptrace_syscall_info& info) {
                    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_ftruncate) {
                      cut = true;
                    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && cut) {
                      kill(pid, SIGKILL);
                    }
                  });
    if (WhyNotTraced(traced) != nullptr) {
      GTEST_SKIP() << "holding the tool at its system calls needs ptrace";
    }
    ASSERT_TRUE(cut) << c.what << ": the deck was never cut";
    EXPECT_TRUE(WIFSIGNALED(traced.status) && WTERMSIG(traced.status) == SIGKILL) << c.what;
    const std::string left = ReadFile(dir / "DECK001.dat").value_or("missing");
    EXPECT_LT(left.size(), deck.size()) << c.what;
    EXPECT_EQ(left, deck.substr(0, left.size())) << c.what;
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// The names, the messages, the manifest and the exit status are those of a run without -C, and
// so is every file the run leaves.

TEST(CompareLikeAPlainRun, PrintsAndLeavesWhatARunWithoutItDoes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::vector<FixtureLink> links = {};
  };
  const Case cases[] = {
      {"over an earlier series: decks the same, changed, missing and left over",
       {"-m", "M.csv", "DECK", "XX", "LIST"},
       {{"DECK.dat", "v=XX\n"},
        {"LIST", "1\n;c\n2\n3\n4\n"},
        {"DECK001.dat", "v=1\n"},
        {"DECK002.dat", "v=x\n"},
        {"DECK004.dat", "v=4\nmore\n"},
        {"DECK005.dat", "v=5\n"},
        {"M.csv", "number,file,XX\n1,DECK001.dat,1\n"}}},
      {"rows that do not fit, under a header",
       {"-H", "-m", "M.csv", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"},
        {"LIST", "A,B\n1,2\n3\n5,6\n\"7\n"},
        {"DECK001.dat", "a=1 b=2\n"},
        {"DECK002.dat", "a=3 b=\n"},
        {"DECK003.dat", "a=5 b=6\n"},
        {"M.csv", "number,file,A,B\n1,DECK001.dat,1,2\n3,DECK003.dat,5,6\n"}}},
      {"an input and an earlier output under outputs' names",
       {"-m", "M.csv", "DECK", "XX", "LIST"},
       {{"DECK.dat", "v=XX\n"}, {"LIST", "1\n2\n3\n1\n"}, {"DECK001.dat", "v=1\n"}},
       {{false, "LIST", "DECK002.dat"}, {false, "DECK001.dat", "DECK004.dat"}}},
      {"the manifest under an output's name",
       {"-m", "DECK002.dat", "DECK", "XX", "LIST"},
       {{"DECK.dat", "v=XX\n"},
        {"LIST", "1\n2\n3\n"},
        {"DECK001.dat", "v=1\n"},
        {"DECK002.dat", "number,file,XX\n1,DECK001.dat,1\n3,DECK003.dat,3\n"}}},
      {"a placeholder that occurs nowhere, the first deck the same",
       {"-m", "M.csv", "DECK", "XX", "LIST"},
       {{"DECK.dat", "no placeholder\n"}, {"LIST", "1\n2\n"}, {"DECK001.dat", "no placeholder\n"}}},
      {"one of two placeholders that occurs nowhere, every deck the same",
       {"-d", ",", "DECK", "A,B", "LIST"},
       {{"DECK.dat", "a=A\n"}, {"LIST", "1,2\n"}, {"DECK001.dat", "a=1\n"}}},
      {"an empty template over an empty deck and one with bytes",
       {"-m", "M.csv", "DECK", "XX", "LIST"},
       {{"DECK.dat", ""}, {"LIST", "1\n2\n"}, {"DECK001.dat", ""}, {"DECK002.dat", "x"}}},
      {"another directory, width and extension",
       {"-o", "runs", "-w", "4", "-x", "inp", "-m", "runs/M.csv", "DECK", "XX", "LIST"},
       {{"DECK.inp", "v=XX\r\n"},
        {"LIST", "1\r\n2\r\n"},
        {"runs/", ""},
        {"runs/DECK0001.inp", "v=1\r\n"},
        {"runs/DECK0002.inp", "v=2\n"},
        {"runs/M.csv", "number,file,XX\n1,runs/DECK0001.inp,1\n2,runs/DECK0002.inp,2\n"}}},
  };
  for (const Case& c : cases) {
    ScratchDir plain_dir;
    ScratchDir compare_dir;
    for (const ScratchDir* dir : {&plain_dir, &compare_dir}) {
      WriteFiles(dir->path(), c.files);
      MakeLinks(dir->path(), c.links);
    }
    const RunResult plain = RunTool(plain_dir.path(), c.args);
    const RunResult compared = RunTool(compare_dir.path(), WithCompare(c.args));
    EXPECT_EQ(compared.exit_code, plain.exit_code) << c.what;
    EXPECT_EQ(compared.out, plain.out) << c.what;
    EXPECT_EQ(compared.err, plain.err) << c.what;
    const std::map<std::string, Identity> plain_files = Snapshot(plain_dir.path());
    const std::map<std::string, Identity> compared_files = Snapshot(compare_dir.path());
    EXPECT_EQ(NamesOf(compared_files), NamesOf(plain_files)) << c.what;
    for (const auto& [name, identity] : plain_files) {
      if (compared_files.contains(name)) {
        EXPECT_EQ(compared_files.at(name).content, identity.content) << c.what << ": " << name;
      }
    }
  }
}

}  // namespace
}  // namespace seriesgen::testing

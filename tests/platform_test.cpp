// The contracts of the platform that the tool builds on: an exclusive open fails on any existing
// name, an open through a link tells the file it leads to, a FIFO that nobody reads does not
// keep an open waiting, and a guarded run tells when a mapped file lost its end under it.
#include "base/platform.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/file.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "scratch_dir.h"

#ifdef __linux__
// The tests' own flock, which the library's calls reach instead of the C library's: it refuses
// every lock with ENOLCK, as a file system without locks does, while refuse_locks is set.
namespace {
bool refuse_locks = false;
}  // namespace

extern "C" int flock(int fd, int operation) {
  if (refuse_locks) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}
#endif

namespace seriesgen::testing {
namespace {

TEST(CreateNewOutput, FailsWithEexistOnANameThatExistsInAnyForm) {
  ScratchDir dir;
  WriteFile(dir / "file", "");
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
  for (const char* name : {"file", "dangling", "directory"}) {
    const Result<Descriptor> created = CreateNewOutput((dir / name).c_str());
    ASSERT_FALSE(created.ok()) << name;
    EXPECT_EQ(created.error().code, EEXIST) << name;
  }
  const Result<Descriptor> created = CreateNewOutput((dir / "new").c_str());
  ASSERT_TRUE(created.ok());
}

TEST(OpenOutput, ThroughALinkTellsTheFileItLeadsTo) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real/target.dat", (dir / "out.dat").c_str()), 0);
  const Result<OpenedOutput> opened = OpenOutput((dir / "out.dat").c_str(), false);
  ASSERT_TRUE(opened.ok());
  const Result<FileInfo> target = DescribePath((dir / "real/target.dat").c_str());
  ASSERT_TRUE(target.ok());
  EXPECT_TRUE(SameFile(opened->info.id, target->id));
  const Result<FileInfo> told = DescribePath(opened->target.c_str());
  ASSERT_TRUE(told.ok()) << opened->target;
  EXPECT_TRUE(SameFile(told->id, target->id));
  EXPECT_EQ(opened->target.front(), '/');

  const Result<OpenedOutput> plain = OpenOutput((dir / "real/target.dat").c_str(), false);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->target, "");
}

TEST(OpenOutput, AFifoThatNobodyReadsFailsWithEagainUnlessTheOpenWaits) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const Result<OpenedOutput> opened = OpenOutput((dir / "fifo").c_str(), false);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().code, EAGAIN);
}

// A page of a file mapped whole, and then the file cut to nothing.
struct LostPage {
  LostPage() {
    WriteFile(dir / "mapped", std::string(4096, 'm'));
    {
      const Result<Descriptor> fd = OpenInput((dir / "mapped").c_str());
      EXPECT_TRUE(fd.ok());
      const Result<const char*> mapped = MapInput(fd->get(), 0, 4096);
      EXPECT_TRUE(mapped.ok());
      view = *mapped;
    }
    EXPECT_EQ(truncate((dir / "mapped").c_str(), 0), 0);
  }
  ~LostPage() { UnmapInput(view, 4096); }
  ScratchDir dir;
  const char* view = nullptr;
};

void TouchFirstByte(void* view) {
  const volatile char* byte = *static_cast<const char* const*>(view);
  static_cast<void>(*byte);
}

TEST(RunGuarded, TellsWhetherTheBodyRanToItsEnd) {
  InstallInterruptHandlers([] {});
  LostPage lost;
  const Result<void> faulted = RunGuarded(TouchFirstByte, &lost.view);
  ASSERT_FALSE(faulted.ok());
  EXPECT_EQ(faulted.error().what, Error::What::kInputChanged);
  // The fault leaves the guard as it found it: a body that touches nothing lost runs to its end.
  const std::string whole(16, 'w');
  const char* whole_view = whole.data();
  EXPECT_TRUE(RunGuarded(TouchFirstByte, &whole_view).ok());
}

// Two threads guard at once, as writer threads copying mapped templates do: the fault of the one
// that began first leaves its own guard, and the other's body runs to its end.
TEST(RunGuarded, EachThreadLeavesItsOwnGuard) {
  InstallInterruptHandlers([] {});
  struct Shared {
    LostPage lost;
    std::atomic<int> step{0};
  } shared;
  auto touch_once_both_guard = [](void* context) {
    Shared& s = *static_cast<Shared*>(context);
    s.step = 1;
    while (s.step < 2) {
    }
    TouchFirstByte(&s.lost.view);
  };
  auto wait_for_the_fault = [](void* context) {
    Shared& s = *static_cast<Shared*>(context);
    s.step = 2;
    while (s.step < 3) {
    }
  };
  Result<void> faulted, whole;
  std::thread first([&] {
    faulted = RunGuarded(touch_once_both_guard, &shared);
    shared.step = 3;
  });
  while (shared.step < 1) {
  }
  std::thread second([&] { whole = RunGuarded(wait_for_the_fault, &shared); });
  first.join();
  second.join();
  ASSERT_FALSE(faulted.ok());
  EXPECT_EQ(faulted.error().what, Error::What::kInputChanged);
  EXPECT_TRUE(whole.ok());
}

// A directory that may be written but not read cannot be opened to be locked; the lock file
// inside it is locked instead, and an interrupted run removes it as it ends. Root reads any
// directory, so the lock is then taken by a child that is nobody, in a directory that nobody may
// write but not read.
TEST(LockDirectory, LocksTheLockFileOfADirectoryThatMayNotBeRead) {
  ScratchDir dir;
  const std::string path = dir / "out";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), 0300), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    DirectoryLock lock;
    if (LockDirectory(path.c_str(), false, false, lock) != LockResult::kLocked) _exit(1);
    if (!lock.in_file || access((path + "/.seriesgen-lock").c_str(), F_OK) != 0) _exit(2);
    InstallInterruptHandlers([] {});
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the child could not be nobody";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  chmod(path.c_str(), 0755);
  EXPECT_EQ(ListDir(path), std::vector<std::string>{});
}

void Release(DirectoryLock& lock) {
  for (const int fd : lock.above) CloseFile(fd);
  if (lock.fd >= 0) CloseFile(lock.fd);
  lock = DirectoryLock{};
}

// A run's directory is locked for it alone and each directory above it is shared, so that runs
// into one directory, or one inside another's, wait for each other, and runs side by side do
// not. Locks of two opens keep each other out as two processes' do.
TEST(LockDirectory, KeepsOutARunInsideOrAboveAndNoRunBeside) {
  ScratchDir dir;
  for (const char* name : {"runs", "runs/sub", "other"}) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
  }
  DirectoryLock runs;
  ASSERT_EQ(LockDirectory((dir / "runs").c_str(), false, false, runs), LockResult::kLocked);
  ASSERT_FALSE(runs.above.empty());
  DirectoryLock sub;
  EXPECT_EQ(LockDirectory((dir / "runs/sub").c_str(), false, false, sub),
            LockResult::kHeldElsewhere);
  EXPECT_TRUE(sub.held_above);
  DirectoryLock top;
  EXPECT_EQ(LockDirectory(dir.path().c_str(), false, false, top), LockResult::kHeldElsewhere);
  EXPECT_FALSE(top.held_above);
  DirectoryLock other;
  EXPECT_EQ(LockDirectory((dir / "other").c_str(), false, false, other), LockResult::kLocked);
  Release(runs);
  // The lock waited for is handed in again, and goes on where it stopped.
  EXPECT_EQ(LockDirectory((dir / "runs/sub").c_str(), false, false, sub), LockResult::kLocked);
  for (DirectoryLock* lock : {&sub, &top, &other}) Release(*lock);
}

// A directory that is gone by the time it is locked, as one that the run it waited for removed
// at its end, is to be made again.
TEST(LockDirectory, TellsADirectoryThatIsGone) {
  ScratchDir dir;
  DirectoryLock lock;
  EXPECT_EQ(LockDirectory((dir / "gone").c_str(), false, false, lock), LockResult::kGone);
}

#ifdef __linux__
// Where no lock can be had at all, the run goes on without, and leaves no lock file behind.
TEST(LockDirectory, LeavesNoLockFileWhereLocksAreRefused) {
  ScratchDir dir;
  refuse_locks = true;
  DirectoryLock lock;
  const LockResult locked = LockDirectory(dir.path().c_str(), false, false, lock);
  refuse_locks = false;
  EXPECT_EQ(locked, LockResult::kUnsupported);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace seriesgen::testing

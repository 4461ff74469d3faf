// Runs the built tool with writer threads (-j): every run gives what a run of one thread gives,
// byte for byte, and an interrupted or failing run leaves only whole outputs, each in the
// manifest.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "scratch_dir.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

// A table of count values, one a line, from 1.
std::string Values(int count) {
  std::string table;
  for (int i = 1; i <= count; ++i) table += std::to_string(i) + "\n";
  return table;
}

// The inputs of most cases: a template DECK.dat and a table LIST of 200 values.
void Deck(const std::string& dir) {
  WriteFile(dir + "/DECK.dat", "first XX line\nsecond line\nlast XX\n");
  WriteFile(dir + "/LIST", Values(200));
}

struct SameCase {
  const char* what;
  std::function<void(const std::string& dir)> setup;
  std::vector<std::string> arguments;
  bool posix_only = false;  // a link or a name that Wine does not give a Windows program
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.what; }

// Runs the case in a directory of its own with jobs threads: everything it leaves and tells.
struct Outcome {
  std::map<std::string, std::string> tree;
  RunResult run;
};

Outcome RunWith(const SameCase& c, const std::string& jobs, const RunOptions& options = {}) {
  ScratchDir dir;
  c.setup(dir.path());
  std::vector<std::string> arguments = {"-j", jobs};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  Outcome outcome;
  outcome.run = RunTool(dir.path(), arguments, options);
  outcome.tree = TreeOf(dir.path());
  for (auto& [path, content] : outcome.tree) {
    // A link of a tree leads to its file by the path of the run's own directory.
    if (content.starts_with("-> " + dir.path() + "/")) content.replace(3, dir.path().size(), "DIR");
    // A file's permission bits are the tree's.
    struct stat st;
    if (lstat((dir / path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      content += " (mode " + std::to_string(st.st_mode & 07777) + ")";
    }
  }
  return outcome;
}

void ExpectSameAsOneThread(const SameCase& c, const RunOptions& options = {}) {
  const Outcome one = RunWith(c, "1", options);
  for (const char* jobs : {"4", "8"}) {
    const Outcome many = RunWith(c, jobs, options);
    EXPECT_EQ(many.run.exit_code, one.run.exit_code) << c.what << ", -j " << jobs;
    EXPECT_EQ(many.run.signal, one.run.signal) << c.what << ", -j " << jobs;
    EXPECT_EQ(many.run.out, one.run.out) << c.what << ", -j " << jobs;
    EXPECT_EQ(many.run.err, one.run.err) << c.what << ", -j " << jobs;
    EXPECT_EQ(many.tree, one.tree) << c.what << ", -j " << jobs;
  }
}

class SameAsOneThread : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameAsOneThread, EverythingTheRunLeavesAndTells) {
  const SameCase& c = GetParam();
  if (c.posix_only && UnderWine()) GTEST_SKIP() << kWineLink;
  ExpectSameAsOneThread(c);
}

// A few outputs that are there already, one with the bytes it would be given.
void DeckOverSome(const std::string& dir) {
  Deck(dir);
  WriteFile(dir + "/DECK010.dat", "old\n");
  WriteFile(dir + "/DECK011.dat", "first 11 line\nsecond line\nlast 11\n");
  WriteFile(dir + "/DECK150.dat", "");
}

// A template too large for the tool to hold in memory, which each writer maps for itself.
void LargeDeck(const std::string& dir) {
  std::string deck = "first XX line\n";
  while (deck.size() < 6'600'000) deck += "a line of the deck that holds no placeholder\n";
  WriteFile(dir + "/DECK.dat", deck + "last XX\n");
  WriteFile(dir + "/LIST", Values(8));
}

void DeckOverAll(const std::string& dir) {
  Deck(dir);
  for (int i = 1; i <= 200; ++i) WriteFile(dir + "/" + FileName("DECK", i), "old\n");
}

void Tree(const std::string& dir) {
  mkdir((dir + "/case").c_str(), 0755);
  WriteFile(dir + "/case/INCAR", "ENCUT = XX\n");
  WriteFile(dir + "/case/job.sh", "run XX\n");
  WriteFile(dir + "/case/POTCAR", "potential\n");
  WriteFile(dir + "/LIST", Values(60));
}

// A tree with directories of its own (one empty), an executable script, a link of its own, and
// files rendered, copied and linked; a table of 80 rows.
void DeepTree(const std::string& dir) {
  Tree(dir);
  mkdir((dir + "/case/sub").c_str(), 0755);
  mkdir((dir + "/case/sub/deeper").c_str(), 0755);
  mkdir((dir + "/case/empty").c_str(), 0755);
  WriteFile(dir + "/case/sub/KPOINTS", "k XX XX\n");
  WriteFile(dir + "/case/sub/deeper/notes", "row XX\n");
  chmod((dir + "/case/job.sh").c_str(), 0750);
  WriteFile(dir + "/LIST", Values(80));
}

void DeepTreeWithLink(const std::string& dir) {
  DeepTree(dir);
  symlink("sub/KPOINTS", (dir + "/case/KPOINTS").c_str());
}

// Some rows' directories are there already: one with the row's files, one with a stale file, one
// a file, one with a directory where the tree has a file, and one empty.
void TreeOverSome(const std::string& dir) {
  Tree(dir);
  mkdir((dir + "/runs").c_str(), 0755);
  for (const char* row : {"005", "006", "030", "031"}) mkdir((dir + "/runs/" + row).c_str(), 0755);
  WriteFile(dir + "/runs/005/INCAR", "ENCUT = 5\n");
  WriteFile(dir + "/runs/006/INCAR", "stale\n");
  WriteFile(dir + "/runs/020", "in the way\n");
  mkdir((dir + "/runs/030/job.sh").c_str(), 0755);
}

// Row 7's value puts its directory inside the tree.
void TreeWithARowInside(const std::string& dir) {
  Tree(dir);
  std::string table;
  for (int i = 1; i <= 40; ++i) table += i == 7 ? "case\n" : "a\n";
  WriteFile(dir + "/LIST", table);
}

void Columns(const std::string& dir) {
  WriteFile(dir + "/DECK.dat", "t = T\np = P\n");
  std::string table = "T,P\n";
  for (int i = 1; i <= 150; ++i) table += std::to_string(i) + "," + std::to_string(i % 7) + "\n";
  WriteFile(dir + "/runs.csv", table);
}

const SameCase kSameCases[] = {
    {"plain decks and a manifest", Deck, {"-m", "m.csv", "DECK", "XX", "LIST"}},
    {"a directory for each run",
     Deck,
     {"-p", "runs/{#}/INCAR", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"buckets of runs", Deck, {"-p", "runs/{#/16}/{#}/INCAR", "DECK", "XX", "LIST"}},
    {"a value in the directory", Deck, {"-p", "T{XX}/{#}.in", "DECK", "XX", "LIST"}},
    {"a tree with files copied and linked",
     Tree,
     {"-T", "-p", "runs/{#}/", "--copy", "job.sh", "--link", "POTCAR", "-m", "m.csv", "case", "XX",
      "LIST"}},
    {"a tree with directories of its own",
     DeepTree,
     {"-T", "-p", "runs/{#}", "--copy", "POTCAR", "-m", "m.csv", "case", "XX", "LIST"}},
    {"a tree with a link of its own and a file linked",
     DeepTreeWithLink,
     {"-T", "-p", "runs/{#}/", "--link", "POTCAR", "-m", "m.csv", "case", "XX", "LIST"},
     true},
    {"a tree in buckets",
     DeepTree,
     {"-T", "-p", "runs/{#/8}/{#}/", "-v", "-m", "m.csv", "case", "XX", "LIST"}},
    {"a tree over rows there already",
     TreeOverSome,
     {"-T", "-p", "runs/{#}/", "-v", "-m", "m.csv", "case", "XX", "LIST"}},
    {"a tree over rows there already, messages on standard error",
     TreeOverSome,
     {"-T", "-p", "runs/{#}/", "-E", "--changed", "-m", "m.csv", "case", "XX", "LIST"}},
    {"a tree whose row would lie inside it",
     TreeWithARowInside,
     {"-T", "-p", "{XX}/{#}/", "-m", "m.csv", "case", "XX", "LIST"}},
    {"a tree named by a value alone",
     Tree,
     {"-T", "-p", "v{XX}/", "-m", "m.csv", "case", "XX", "LIST"}},
    {"-C over a series written before",
     DeckOverSome,
     {"-C", "-v", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"columns named by the header", Columns, {"-H", "-d", ",", "-m", "m.csv", "DECK", "runs.csv"}},
    {"a selection of rows", Deck, {"--rows", "3-40,77,150-", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"a shard", Deck, {"--shard", "2/3", "-p", "runs/{#}/INCAR", "DECK", "XX", "LIST"}},
    {"a grid",
     [](const std::string& dir) { WriteFile(dir + "/DECK.dat", "a = XX\nb = Y\n"); },
     {"-g", "XX=1:40:1", "-g", "Y=a,b,c", "-p", "g/{#}/in", "-m", "m.csv", "DECK"}},
    {"a sampled design",
     [](const std::string& dir) { WriteFile(dir + "/DECK.dat", "a = XX\nb = Y\n"); },
     {"--sample=lhs:150", "--seed=9", "-r", "XX=uniform(0,1)", "-r", "Y=normal(0,1)", "-p",
      "runs/{#/16}/{#}/INCAR", "-m", "m.csv", "DECK"}},
    {"computed values and a condition",
     Columns,
     {"-H", "-d", ",", "-e", "T={T}*2", "--where", "{P} != 3", "-m", "m.csv", "DECK", "runs.csv"}},
    {"messages on standard error", DeckOverSome, {"-E", "-v", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"only the names changed", DeckOverSome, {"--changed", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"rows that fail",
     [](const std::string& dir) {
       Deck(dir);
       mkdir((dir + "/DECK050.dat").c_str(), 0755);
       mkdir((dir + "/DECK051.dat").c_str(), 0755);
       mkdir((dir + "/DECK199.dat").c_str(), 0755);
     },
     {"-v", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"a run's directory that fails",
     [](const std::string& dir) {
       Deck(dir);
       mkdir((dir + "/runs").c_str(), 0755);
       mkdir((dir + "/runs/0050").c_str(), 0755);
       mkdir((dir + "/runs/0050/INCAR").c_str(), 0755);
       WriteFile(dir + "/runs/0060", "in the way\n");
     },
     {"-p", "runs/{#}/INCAR", "-m", "m.csv", "DECK", "XX", "LIST"}},
    // The writers make the runs' own directories, the main thread the buckets.
    {"buckets and runs' directories there already",
     [](const std::string& dir) {
       Deck(dir);
       mkdir((dir + "/runs").c_str(), 0755);
       mkdir((dir + "/runs/001").c_str(), 0755);
       mkdir((dir + "/runs/001/020").c_str(), 0755);
       mkdir((dir + "/runs/005").c_str(), 0755);
       mkdir((dir + "/runs/005/090").c_str(), 0755);
       mkdir((dir + "/runs/005/090/INCAR").c_str(), 0755);
       WriteFile(dir + "/runs/007", "in the way\n");
     },
     {"-p", "runs/{#/16}/{#}/INCAR", "-m", "m.csv", "DECK", "XX", "LIST"}},
    {"some outputs there already", DeckOverSome, {"-m", "m.csv", "DECK", "XX", "LIST"}},
    {"every output there already", DeckOverAll, {"-m", "m.csv", "DECK", "XX", "LIST"}},
    // Row 3 is written through the link at row 6's name, which a thread may have created
    // already, and row 6 is then refused.
    {"a link to a later row's name",
     [](const std::string& dir) {
       Deck(dir);
       symlink("DECK006.dat", (dir + "/DECK003.dat").c_str());
     },
     {"-m", "m.csv", "DECK", "XX", "LIST"},
     true},
    {"a link to the manifest",
     [](const std::string& dir) {
       Deck(dir);
       symlink("m.csv", (dir + "/DECK070.dat").c_str());
     },
     {"-m", "m.csv", "DECK", "XX", "LIST"},
     true},
    {"a template too large to hold", LargeDeck, {"-m", "m.csv", "DECK", "XX", "LIST"}},
    {"a dry run", DeckOverSome, {"-n", "-p", "runs/{#}/INCAR", "DECK", "XX", "LIST"}},
};

INSTANTIATE_TEST_SUITE_P(Jobs, SameAsOneThread, ::testing::ValuesIn(kSameCases));

// A table of 120 values, of which every ninth is long.
std::string SomeLongValues() {
  std::string table;
  for (int i = 1; i <= 120; ++i) table += i % 9 == 0 ? std::string(20, 'v') + "\n" : "1\n";
  return table;
}

// A file size limit fails the rows whose outputs would pass it, and the others are whole; a
// tree's row fails in its writer and is written again as one thread writes it.
TEST(Jobs, AFileSizeLimitFailsTheSameRowsAsOneThread) {
  if (UnderWine()) GTEST_SKIP() << kWineLimit;
  const std::string big = std::string(990, 'b') + "XX\n";
  const SameCase cases[] = {
      {"a file size limit",
       [&](const std::string& dir) {
         WriteFile(dir + "/DECK.dat", big);
         WriteFile(dir + "/LIST", SomeLongValues());
       },
       {"-E", "DECK", "XX", "LIST"}},
      {"a file size limit on a tree's file",
       [&](const std::string& dir) {
         mkdir((dir + "/case").c_str(), 0755);
         mkdir((dir + "/case/sub").c_str(), 0755);
         WriteFile(dir + "/case/A", "a XX\n");
         WriteFile(dir + "/case/sub/B", big);
         WriteFile(dir + "/case/sub/C", "c XX\n");
         WriteFile(dir + "/LIST", SomeLongValues());
       },
       {"-T", "-p", "runs/{#/4}/{#}", "-v", "-m", "m.csv", "case", "XX", "LIST"}},
  };
  RunOptions options;
  options.file_size_limit = 1000;
  for (const SameCase& c : cases) ExpectSameAsOneThread(c, options);
}

// The files of the full disk cases: a template of 20 KiB and a table of 30 values, and for the
// tree a file rendered from it, another, and one copied.
std::string Padded() {
  std::string base;
  while (base.size() < 20 * 1024) base += "a line of the template, value XX, padded\n";
  return base;
}

void DeckOnDisk(const std::string& disk) {
  WriteFile(disk + "/DECK.dat", Padded());
  WriteFile(disk + "/LIST", Values(30));
}

void TreeOnDisk(const std::string& disk) {
  DeckOnDisk(disk);
  mkdir((disk + "/case").c_str(), 0755);
  WriteFile(disk + "/case/INCAR", Padded());
  WriteFile(disk + "/case/KPOINTS", "k XX\n");
  WriteFile(disk + "/case/POTCAR", std::string(6000, 'p'));
}

// A full disk fails rows, none torn, the same rows as with one thread: the writers fill it
// together, and a row that fails in one is written again as one thread writes it.
TEST(Jobs, AFullDiskFailsTheSameRowsAsOneThread) {
  ScratchDir root;
  {
    SmallFileSystem probe(root / "probe", "256k");
    if (!probe.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  }
  const SameCase cases[] = {
      {"decks", DeckOnDisk, {"-p", "runs/{#}/INCAR", "DECK", "XX", "LIST"}},
      {"a tree", TreeOnDisk, {"-T", "-p", "runs/{#}", "--copy", "POTCAR", "case", "XX", "LIST"}},
  };
  for (const SameCase& c : cases) {
    // The manifest is kept off the disk, which its writes, as they come when due, would fill at
    // moments of their own.
    std::map<std::string, std::string> trees[2];
    std::string outs[2];
    std::optional<std::string> manifests[2];
    for (int i = 0; i < 2; ++i) {
      const std::string disk = root / std::string("disk").append(std::to_string(i));
      const std::string manifest = root / std::string("m").append(std::to_string(i)).append(".csv");
      SmallFileSystem fs(disk, "256k");
      ASSERT_TRUE(fs.mounted());
      c.setup(disk);
      std::vector<std::string> arguments = {"-j", i == 0 ? "1" : "8", "-m", manifest};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const RunResult run = RunTool(disk, arguments);
      EXPECT_EQ(run.exit_code, 1) << c.what;
      outs[i] = run.out;
      trees[i] = TreeOf(disk);
      manifests[i] = ReadFile(manifest);
    }
    EXPECT_EQ(outs[1], outs[0]) << c.what;
    EXPECT_EQ(trees[1], trees[0]) << c.what;
    EXPECT_EQ(manifests[1], manifests[0]) << c.what;
    EXPECT_NE(outs[0].find("No space left on device"), std::string::npos) << outs[0];
  }
}

// A table from a pipe whose writer waits for the names of the rows it wrote before it writes
// more, as a program that steers a sweep does: the names go out before the run waits for more,
// as with one thread.
TEST(Jobs, TheNamesGoOutBeforeTheRunWaitsForTheTable) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "value XX\n");
  ASSERT_EQ(mkfifo((dir / "LIST").c_str(), 0644), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "-j", "4", "-p", "runs/{#}/in", "DECK", "XX", "LIST"},
                   StdoutTo(StdoutMode::kPipe));
  const int table = open((dir / "LIST").c_str(), O_WRONLY);
  ASSERT_GE(table, 0);
  std::string told;
  auto told_rows = [&told] {
    size_t rows = 0;
    for (size_t at = told.find("/in\n"); at != std::string::npos; at = told.find("/in\n", at + 1)) {
      ++rows;
    }
    return rows;
  };
  for (const char* rows : {"1\n2\n3\n", "4\n5\n"}) {
    ASSERT_EQ(write(table, rows, strlen(rows)), static_cast<ssize_t>(strlen(rows)));
    const size_t expected = told_rows() + (rows[2] == '2' ? 3 : 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (told_rows() < expected && std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {tool.stdout_pipe(), POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(tool.stdout_pipe(), buffer, sizeof buffer);
      if (got <= 0) break;
      told.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(told_rows(), expected) << told;
  }
  close(table);
  EXPECT_EQ(tool.Wait().exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "runs/005/in"), "value 5\n");
}

TEST(Jobs, ZeroIsAThreadForEachProcessor) {
  ScratchDir dir;
  Deck(dir.path());
  const RunResult run = RunTool(dir.path(), {"-j", "0", "DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "DECK200.dat"), "first 200 line\nsecond line\nlast 200\n");
}

TEST(Jobs, ANumberOfThreadsOutsideZeroTo256IsAUsageError) {
  for (const char* jobs : {"257", "x", "-1", ""}) {
    ScratchDir dir;
    Deck(dir.path());
    const RunResult run =
        RunTool(dir.path(), {std::string("--jobs=") + jobs, "DECK", "XX", "LIST"});
    EXPECT_EQ(run.exit_code, 2) << jobs;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              std::string("seriesgen: invalid number of threads '") + jobs +
                  "': it must be a number from 0 to 256")
        << jobs;
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST"})) << jobs;
  }
}

// The names on standard output, one a line, after the credit line.
std::vector<std::string> NamesOf(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) names.push_back(line);
  return names;
}

// The rows that the manifest lists, after its header line: the number and the name of each.
std::vector<std::pair<long long, std::string>> ListedIn(const std::string& manifest) {
  std::vector<std::pair<long long, std::string>> rows;
  std::istringstream lines(manifest);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    rows.emplace_back(std::stoll(line.substr(0, comma)),
                      line.substr(comma + 1, line.find(',', comma + 1) - comma - 1));
  }
  return rows;
}

// The template with each XX replaced by value.
std::string Filled(const std::string& base, const std::string& value) {
  std::string filled;
  size_t at = 0;
  for (size_t next; (next = base.find("XX", at)) != std::string::npos; at = next + 2) {
    filled.append(base, at, next - at).append(value);
  }
  return filled.append(base, at);
}

// Interrupted at a random moment, a run of eight threads leaves every output whole or not there,
// and no directory made for one that is not; the names printed and the manifest's rows are
// exactly the whole outputs, in row order.
TEST(Jobs, AnInterruptedRunLeavesOnlyWholeOutputsEachInTheManifest) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  std::mt19937 random(20270103);
  for (const char* pattern : {"runs/{#/10}/{#}/INCAR", "DECK{#}.dat"}) {
    for (int round = 0; round < 6; ++round) {
      ScratchDir dir;
      std::string base;
      while (base.size() < 16 * 1024) base += "a line of the template, value XX, padded\n";
      WriteFile(dir / "DECK.dat", base);
      WriteFile(dir / "LIST", Values(20000));
      ToolProcess tool(
          dir.path(), {"seriesgen", "-j", "8", "-p", pattern, "-m", "m.csv", "DECK", "XX", "LIST"});
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
      kill(tool.pid(), SIGINT);
      const RunResult run = tool.Wait();
      ASSERT_EQ(run.signal, SIGINT) << run.err;
      const std::vector<std::string> names = NamesOf(run.out);
      const std::vector<std::pair<long long, std::string>> listed =
          ListedIn(ReadFile(dir / "m.csv").value_or(""));
      ASSERT_EQ(listed.size(), names.size()) << pattern;
      for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].second, names[i]) << pattern;
        EXPECT_TRUE(i == 0 || listed[i].first > listed[i - 1].first) << names[i];
        EXPECT_EQ(ReadFile(dir / names[i]), Filled(base, std::to_string(listed[i].first)))
            << names[i];
      }
      const std::set<std::string> whole(names.begin(), names.end());
      for (const auto& [path, content] : TreeOf(dir.path())) {
        if (path == "DECK.dat" || path == "LIST" || path == "m.csv") continue;
        if (content == "/") {
          // A directory stays only where a whole output is below it.
          bool holds = false;
          for (const std::string& name : whole) holds = holds || name.rfind(path + "/", 0) == 0;
          EXPECT_TRUE(holds) << path << " is left without a whole output";
        } else {
          EXPECT_TRUE(whole.contains(path)) << path << " is left, not whole";
        }
      }
    }
  }
}

// Interrupted at a random moment, a run of eight threads over a tree leaves every row's directory
// whole, each of its entries as the row gives them, or not there, and no directory made for a
// row that is not; the names printed and the manifest's rows are exactly the whole rows, in row
// order.
TEST(Jobs, AnInterruptedTreeRunLeavesOnlyWholeRowsEachInTheManifest) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  std::mt19937 random(20270104);
  std::string base;
  while (base.size() < 16 * 1024) base += "a line of the template, value XX, padded\n";
  const std::string potential(4096, 'p');
  for (const char* pattern : {"runs/{#/10}/{#}", "runs/{#}"}) {
    for (int round = 0; round < 6; ++round) {
      ScratchDir dir;
      mkdir((dir / "case").c_str(), 0755);
      mkdir((dir / "case/sub").c_str(), 0755);
      WriteFile(dir / "case/INCAR", base);
      WriteFile(dir / "case/sub/KPOINTS", "k XX\n");
      WriteFile(dir / "case/POTCAR", potential);
      WriteFile(dir / "LIST", Values(20000));
      ToolProcess tool(dir.path(), {"seriesgen", "-j", "8", "-T", "-p", pattern, "--copy", "POTCAR",
                                    "-m", "m.csv", "case", "XX", "LIST"});
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
      kill(tool.pid(), SIGINT);
      const RunResult run = tool.Wait();
      ASSERT_EQ(run.signal, SIGINT) << run.err;
      const std::vector<std::string> names = NamesOf(run.out);
      const std::vector<std::pair<long long, std::string>> listed =
          ListedIn(ReadFile(dir / "m.csv").value_or(""));
      ASSERT_EQ(listed.size(), names.size()) << pattern;
      // What the whole rows hold, and every directory above them.
      std::map<std::string, std::string> expected;
      const std::string kDirectory = "/";  // as TreeOf tells a directory
      for (size_t i = 0; i < listed.size(); ++i) {
        const std::string& name = names[i];
        EXPECT_EQ(listed[i].second, name) << pattern;
        EXPECT_TRUE(i == 0 || listed[i].first > listed[i - 1].first) << name;
        const std::string value = std::to_string(listed[i].first);
        expected[name + "/INCAR"] = Filled(base, value);
        expected[name + "/POTCAR"] = potential;
        expected[name + "/sub/KPOINTS"] = std::string("k ").append(value).append("\n");
        expected[name + "/sub"] = kDirectory;
        for (std::string above = name; above.find('/') != std::string::npos;) {
          above.erase(above.rfind('/'));
          expected[above] = kDirectory;
        }
        expected[name] = kDirectory;
      }
      std::map<std::string, std::string> left = TreeOf(dir.path());
      std::erase_if(left, [](const auto& entry) {
        return entry.first == "LIST" || entry.first == "m.csv" || entry.first.starts_with("case");
      });
      // Told by their sizes and hashes, so that a failure stays short.
      for (auto* tree : {&left, &expected}) {
        for (auto& [path, content] : *tree) {
          content = std::to_string(content.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>{}(content));
        }
      }
      EXPECT_EQ(left, expected) << pattern;
    }
  }
}

}  // namespace
}  // namespace seriesgen::testing

// Runs the built tool on sweeps that are probably wrong: the warnings of a placeholder that occurs
// again on a line or inside a longer word, of a header read as a row and of a column that nothing
// uses; -W, which matches whole words only; and --strict, which makes those warnings errors that
// stop the run before it touches anything.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "scratch_dir.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

const std::string kAgainXX =
    "seriesgen: warning: XX occurs again on line 2 of DECK.dat after the one replaced; only the "
    "first on a line is replaced\n";
const std::string kInsideXX =
    "seriesgen: warning: XX is replaced inside a longer word on line 3 of DECK.dat; -W replaces "
    "whole words only\n";
const std::string kNamesInFirstRow =
    "seriesgen: warning: ScriptFile LIST line 1, its first row, holds the names of the "
    "placeholders; give -H if it is the header\n";

struct WarningCase {
  const char* what;
  std::vector<std::string> args;  // the template is DECK.dat, the table LIST
  std::string deck, table;
  std::string err;
  std::map<std::string, std::string> outputs;  // every file the run leaves beside its inputs
};

// Each doubt is told once for its placeholder and file, with the first line concerned, and the
// run still writes every output.
TEST(Warnings, EachDoubtIsToldOnceWithItsFirstLine) {
  const WarningCase cases[] = {
      {"a placeholder again on a line, and inside a longer word",
       {"DECK", "XX", "LIST"},
       "a XX\nXX = XX\nXXL\nXX XX\n",
       "1\n",
       kAgainXX + kInsideXX,
       {{"DECK001.dat", "a 1\n1 = XX\n1L\n1 XX\n"}}},
      {"with -W, a longer word is left and only whole words count as again",
       {"-W", "DECK", "XX", "LIST"},
       "a XX\nXXL = XX\nXX XX\n",
       "1\n",
       "seriesgen: warning: XX occurs again on line 3 of DECK.dat after the one replaced; only "
       "the first on a line is replaced\n",
       {{"DECK001.dat", "a 1\nXXL = 1\n1 XX\n"}}},
      {"-W: the longest whole word at a position",
       {"-W", "-d", ",", "DECK", "T,TEMP", "LIST"},
       "TEMPERATURE=TEMP T\n",
       "t,300\n",
       "",
       {{"DECK001.dat", "TEMPERATURE=300 t\n"}}},
      {"a first row that names the placeholder, one column",
       {"DECK", "XX", "LIST"},
       "v=XX\n",
       "XX\n1\n",
       kNamesInFirstRow,
       {{"DECK001.dat", "v=XX\n"}, {"DECK002.dat", "v=1\n"}}},
      {"a first row that names the placeholders in another order, told whatever the selection",
       {"-d", ",", "--rows", "2", "DECK", "A,B", "LIST"},
       "A B\n",
       "B,A\n1,2\n",
       kNamesInFirstRow,
       {{"DECK002.dat", "1 2\n"}}},
      {"a first row that names the table's placeholders, beside a value computed from it",
       {"-d", ",", "-e", "C={A}", "DECK", "A,B", "LIST"},
       "A B C\n",
       "A,B\n1,2\n",
       kNamesInFirstRow,
       {{"DECK001.dat", "A B A\n"}, {"DECK002.dat", "1 2 1\n"}}},
      {"a first row passed over that names the table's placeholders, beside a computed value",
       {"-d", ",", "--rows", "2", "-e", "C={A}", "DECK", "A,B", "LIST"},
       "A B C\n",
       "A,B\n1,2\n",
       kNamesInFirstRow,
       {{"DECK002.dat", "1 2 1\n"}}},
      {"a first row that names only some placeholders is a row",
       {"-d", ",", "DECK", "A,B", "LIST"},
       "A B\n",
       "A,x\n",
       "",
       {{"DECK001.dat", "A x\n"}}},
      {"a column that only the name pattern uses fills something",
       {"-d", ",", "-p", "r{B}/deck", "DECK", "A,B", "LIST"},
       "A\n",
       "1,2\n",
       "",
       {{"r2/deck", "1\n"}}},
      {"a column that nothing uses is still told",
       {"-d", ",", "-p", "r{#}/deck", "DECK", "A,B", "LIST"},
       "A\n",
       "1,2\n",
       "seriesgen: warning: B is replaced nowhere in DECK.dat; its column fills nothing\n",
       {{"r001/deck", "1\n"}}},
  };
  for (const WarningCase& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", c.deck);
    WriteFile(dir / "LIST", c.table);
    const RunResult run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    std::map<std::string, std::string> expected = c.outputs;
    expected["DECK.dat"] = c.deck;
    expected["LIST"] = c.table;
    for (const auto& [name, content] : c.outputs) {
      for (size_t slash = name.find('/'); slash != std::string::npos;
           slash = name.find('/', slash + 1)) {
        expected[name.substr(0, slash)] = std::string(1, '/');
      }
    }
    EXPECT_EQ(TreeOf(dir.path()), expected) << c.what;
  }
}

// A header read as a row is told also where its names cannot be computed with: the row is an
// error of its own, and the rows after it are written.
TEST(Warnings, AHeaderReadAsRowIsToldWhereItsValuesCannotBeComputed) {
  struct Computing {
    std::vector<std::string> options;
    std::string second_deck;
  };
  const Computing cases[] = {{{"-e", "C={A}/{B}"}, "1 2 0.5\n"},
                             {{"--where", "{B} > 0"}, "1 2 C\n"}};
  for (const Computing& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "A B C\n");
    WriteFile(dir / "LIST", "A,B\n1,2\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-d", ",", "DECK", "A,B", "LIST"});
    const RunResult run = RunTool(dir.path(), args);
    EXPECT_EQ(run.exit_code, 1) << c.options[0];
    EXPECT_EQ(run.err, kNamesInFirstRow) << c.options[0];
    EXPECT_NE(run.out.find("Unable to use ScriptFile LIST line 1 (row 1): computing "),
              std::string::npos)
        << c.options[0];
    EXPECT_EQ(ReadFile(dir / "DECK002.dat"), c.second_deck) << c.options[0];
  }
}

// A tree's files are judged one by one, each told by its path; -W holds in every file.
TEST(Warnings, ATreeTellsTheDoubtsOfEachFile) {
  for (const bool whole_words : {false, true}) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "case/sub");
    WriteFile(dir / "case/INCAR", "ENCUT = ENCUT\nSIGMA=SIGMA_X\n");
    WriteFile(dir / "case/sub/KPOINTS", "K\nKK K\n");
    WriteFile(dir / "runs.csv", "ENCUT,K,SIGMA\n400,4,0.1\n");
    std::vector<std::string> args = {"-T", "-H", "-p", "runs/{#}", "case", "runs.csv"};
    if (whole_words) args.insert(args.begin(), "-W");
    const RunResult run = RunTool(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0);
    const std::string again =
        "seriesgen: warning: ENCUT occurs again on line 1 of case/INCAR after the one replaced; "
        "only the first on a line is replaced\n";
    if (whole_words) {
      EXPECT_EQ(run.err, again);
      EXPECT_EQ(ReadFile(dir / "runs/001/INCAR"), "400 = ENCUT\n0.1=SIGMA_X\n");
      EXPECT_EQ(ReadFile(dir / "runs/001/sub/KPOINTS"), "4\nKK 4\n");
      continue;
    }
    EXPECT_EQ(run.err,
              again +
                  "seriesgen: warning: SIGMA occurs again on line 2 of case/INCAR after the one "
                  "replaced; only the first on a line is replaced\n"
                  "seriesgen: warning: K occurs again on line 2 of case/sub/KPOINTS after the one "
                  "replaced; only the first on a line is replaced\n"
                  "seriesgen: warning: K is replaced inside a longer word on line 2 of "
                  "case/sub/KPOINTS; -W replaces whole words only\n");
    EXPECT_EQ(ReadFile(dir / "runs/001/INCAR"), "400 = ENCUT\n0.1=SIGMA_X\n");
    EXPECT_EQ(ReadFile(dir / "runs/001/sub/KPOINTS"), "4\n4K K\n");
  }
}

const std::string kRefusal = "--strict: nothing is written, as the sweep is probably wrong\n";

struct StrictCase {
  const char* what;
  std::vector<std::string> args;  // before those of the run: a manifest and a pattern
  std::map<std::string, std::string> files;
  std::vector<std::string> run;  // the rest of the arguments
  std::string out;               // after the credit line
};

// Under --strict each doubt is an error on standard output, and the run ends with 1 before it
// makes a directory, takes a lock, or writes an output or the manifest; a dry run tells the same.
TEST(Strict, ADoubtStopsTheRunBeforeAnythingIsTouched) {
  const StrictCase cases[] = {
      {"a placeholder again on a line and inside a longer word",
       {},
       {{"DECK.dat", "XX\nXX XX\nXXL\n"}, {"LIST", "1\n"}},
       {"DECK", "XX", "LIST"},
       "XX occurs again on line 2 of DECK.dat after the one replaced; only the first on a line is "
       "replaced\n"
       "XX is replaced inside a longer word on line 3 of DECK.dat; -W replaces whole words only\n"},
      {"a placeholder found nowhere",
       {},
       {{"DECK.dat", "v\n"}, {"LIST", "1\n"}},
       {"DECK", "XX", "LIST"},
       "XX does not occur in DECK.dat; every file is a copy of it\n"},
      {"a header read as a row, whose template is scanned as well",
       {"-d", ","},
       {{"DECK.dat", "A B\n"}, {"LIST", "A,B,C\n1,2,3\n"}},
       {"DECK", "A,B,C", "LIST"},
       "ScriptFile LIST line 1, its first row, holds the names of the placeholders; give -H if it "
       "is the header\n"
       "C is replaced nowhere in DECK.dat; its column fills nothing\n"},
      {"a header read as a row, which a computed value cannot read as a number",
       {"-e", "C={A}*2"},
       {{"DECK.dat", "A C\n"}, {"LIST", "A\n1\n"}},
       {"DECK", "A", "LIST"},
       "ScriptFile LIST line 1, its first row, holds the names of the placeholders; give -H if it "
       "is the header\n"},
      {"a header read as a row, which the condition cannot read as a number",
       {"--where", "{A} > 0"},
       {{"DECK.dat", "A\n"}, {"LIST", "A\n1\n"}},
       {"DECK", "A", "LIST"},
       "ScriptFile LIST line 1, its first row, holds the names of the placeholders; give -H if it "
       "is the header\n"},
      {"a tree",
       {"-T", "-H"},
       {{"case/INCAR", "E E\n"}, {"case/KPOINTS", "K\n"}, {"runs.csv", "E,K,Z\n1,2,3\n"}},
       {"case", "runs.csv"},
       "E occurs again on line 1 of case/INCAR after the one replaced; only the first on a line "
       "is replaced\n"
       "Z is replaced nowhere in the tree case; its column fills nothing\n"},
  };
  for (const StrictCase& c : cases) {
    for (const bool dry_run : {false, true}) {
      ScratchDir dir;
      std::filesystem::create_directory(dir / "case");
      for (const auto& [name, content] : c.files) WriteFile(dir / name, content);
      const std::map<std::string, std::string> before = TreeOf(dir.path());
      std::vector<std::string> args = {"--strict", "-m", "runs/m.csv", "-p", "runs/{#}/deck"};
      if (dry_run) args.push_back("-n");
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), c.run.begin(), c.run.end());
      const std::string what = std::string(c.what) + (dry_run ? ", -n" : "");
      const RunResult run = RunTool(dir.path(), args);
      EXPECT_EQ(run.exit_code, 1) << what;
      EXPECT_EQ(run.out, CreditLine() + c.out + kRefusal) << what;
      EXPECT_EQ(run.err, "") << what;
      EXPECT_EQ(TreeOf(dir.path()), before) << what;
    }
  }
}

// A sweep without doubts runs under --strict as without it, also where the table has no row.
TEST(Strict, ASweepWithoutDoubtsRunsAsWithout) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "T=TEMP\nTEMPERATURE\n");
  WriteFile(dir / "LIST", "300\n400\n");
  const RunResult run =
      RunTool(dir.path(), {"--strict", "-W", "-m", "m.csv", "DECK", "TEMP", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\nDECK002.dat\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "T=400\nTEMPERATURE\n");
  EXPECT_EQ(ReadFile(dir / "m.csv"), "number,file,TEMP\n1,DECK001.dat,300\n2,DECK002.dat,400\n"s);

  WriteFile(dir / "EMPTY", "A,B\n");
  const RunResult empty = RunTool(dir.path(), {"--strict", "-H", "-m", "e.csv", "DECK", "EMPTY"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.err,
            "seriesgen: warning: ScriptFile EMPTY has its header on line 1 and no row after it; no "
            "file is written\n");
  EXPECT_EQ(ReadFile(dir / "e.csv"), "number,file,A,B\n"s);
}

}  // namespace
}  // namespace seriesgen::testing

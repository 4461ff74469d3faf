// Runs the built tool with computed values (-e) and the condition that keeps rows (--where): the
// values fill decks, names and the manifest, the kept rows are numbered among themselves also
// under a selection, a value that cannot be computed fails its row alone, and what the command
// line or the header shows wrong is refused before anything is written.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using Arguments = std::vector<std::string>;

// A computed value from a table's columns, one from an earlier computed value, and texts kept
// as they stand, in the decks and after the table's columns in the manifest.
TEST(Computed, ValuesFillTheDecksAndTheManifest) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "dt=DT\ntk=TK\nb=B\nmode=M\n");
  WriteFile(dir / "runs.csv", "N,TC,X\n3,26.85,1.50\n8,-273.15,2\n");
  const RunResult result =
      RunTool(dir.path(),
              {"-H", "-m", "m.csv", "-e", "DT=0.1/{N}", "-e", "TK={TC}+273.15", "--set=A=1/3", "-e",
               "B={A}*3", "-e", "M=if({X} == \"1.50\", {X}, round({X}, 2))", "DECK", "runs.csv"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"),
            "dt=0.033333333333333333\ntk=300\nb=0.99999999999999999\nmode=1.50\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "dt=0.0125\ntk=0\nb=0.99999999999999999\nmode=2.00\n");
  EXPECT_EQ(ReadFile(dir / "m.csv"),
            "number,file,N,TC,X,DT,TK,A,B,M\n"
            "1,DECK001.dat,3,26.85,1.50,0.033333333333333333,300,0.33333333333333333,"
            "0.99999999999999999,1.50\n"
            "2,DECK002.dat,8,-273.15,2,0.0125,0,0.33333333333333333,0.99999999999999999,2.00\n");
}

// With one value a line, the placeholder is the column the expression takes; {#} is the
// output's number, not padded.
TEST(Computed, AOneColumnTableAndTheNumber) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "y=Y n=K\n");
  WriteFile(dir / "LIST", "1\n; a comment\n2.5\n");
  const RunResult result =
      RunTool(dir.path(), {"-e", "Y={XX}*2+1", "-e", "K={#}*10", "DECK", "XX", "LIST"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "y=3 n=10\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "y=6 n=20\n");
}

// A grid filtered by a condition, its directories named by a formatted value: the kept rows are
// numbered 1, 2, ... and the printed table holds them alone, with the computed columns.
TEST(Computed, AConditionKeepsRowsOfAGridNumberedAmongThemselves) {
  ScratchDir dir;
  WriteFile(dir / "INCAR", "t = T\np = P\nn = N\n");
  const Arguments grid = {"-g",      "T=250:300:25",   "-g", "P=1,2,4",
                          "--where", "{T}*{P} <= 600", "-e", "TAG=pad(round({T},1),6)",
                          "-e",      "N={#}"};
  Arguments write = grid;
  write.insert(write.end(), {"-x", "", "-p", "runs/T{TAG}_P{P}/INCAR", "INCAR"});
  const RunResult result = RunTool(dir.path(), write);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
            "runs/T0250.0_P1/INCAR\nruns/T0250.0_P2/INCAR\nruns/T0275.0_P1/INCAR\n"
            "runs/T0275.0_P2/INCAR\nruns/T0300.0_P1/INCAR\nruns/T0300.0_P2/INCAR\n");
  EXPECT_EQ(ReadFile(dir / "runs/T0300.0_P2/INCAR"), "t = 300\np = 2\nn = 6\n");
  Arguments print = {"--print-table"};
  print.insert(print.end(), grid.begin(), grid.end());
  const RunResult printed = RunTool(dir.path(), print);
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_EQ(printed.out,
            "T,P,TAG,N\n250,1,0250.0,1\n250,2,0250.0,2\n275,1,0275.0,3\n275,2,0275.0,4\n"
            "300,1,0300.0,5\n300,2,0300.0,6\n");
}

// A selection counts the kept rows: each selected row is written as the whole run writes it,
// from a table as from a grid.
TEST(Computed, ASelectionCountsTheKeptRows) {
  const std::vector<Arguments> sources = {{"-H", "DECK", "runs.csv"}, {"-g", "T=1:8:1", "DECK"}};
  for (const Arguments& source : sources) {
    for (const Arguments& selection :
         std::vector<Arguments>{{"--rows", "2-3"}, {"--shard", "2/2"}}) {
      ScratchDir whole_dir, part_dir;
      for (const ScratchDir* at : {&whole_dir, &part_dir}) {
        WriteFile(*at / "DECK.dat", "t=T k=K\n");
        WriteFile(*at / "runs.csv", "T\n1\n2\n3\n4\n5\n6\n7\n8\n");
      }
      Arguments whole = {"--where", "{T} > 2 and {T} != 5", "-e", "K={T}*{#}"};
      whole.insert(whole.end(), source.begin(), source.end());
      Arguments part = selection;
      part.insert(part.end(), whole.begin(), whole.end());
      ASSERT_EQ(RunTool(whole_dir.path(), whole).exit_code, 0);
      ASSERT_EQ(RunTool(part_dir.path(), part).exit_code, 0);
      EXPECT_EQ(ReadFile(whole_dir / "DECK002.dat"), "t=4 k=8\n");
      EXPECT_EQ(ReadFile(whole_dir / "DECK005.dat"), "t=8 k=40\n");
      EXPECT_FALSE(ReadFile(whole_dir / "DECK006.dat"));
      EXPECT_EQ(ReadFile(part_dir / "DECK002.dat"), ReadFile(whole_dir / "DECK002.dat"));
      EXPECT_FALSE(ReadFile(part_dir / "DECK001.dat"));
    }
  }
}

// A value that cannot be computed fails its row alone, told as a row that does not fit, its
// number used up; -n tells the same.
TEST(Computed, AValueThatCannotBeComputedFailsItsRow) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "dt=DT\n");
  WriteFile(dir / "runs.csv", "N\n4\n0\nfast\n8\n");
  for (const bool dry : {false, true}) {
    Arguments arguments = {"-H", "-e", "DT=1/{N}", "DECK", "runs.csv"};
    if (dry) arguments.insert(arguments.begin(), "-n");
    const RunResult result = RunTool(dir.path(), arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
              "DECK001.dat\n"
              "Unable to use ScriptFile runs.csv line 3 (row 2): computing DT: a division by zero\n"
              "Unable to use ScriptFile runs.csv line 4 (row 3): computing DT: 'fast' is no "
              "number\n"
              "DECK004.dat\n");
  }
  EXPECT_EQ(ReadFile(dir / "DECK004.dat"), "dt=0.125\n");
  EXPECT_FALSE(ReadFile(dir / "DECK002.dat"));
  // A condition that fails keeps its row as the row's error, and numbers it.
  const RunResult where =
      RunTool(dir.path(), {"-H", "--where", "{N} > 1", "-m", "m.csv", "DECK", "runs.csv"});
  EXPECT_EQ(where.exit_code, 1);
  EXPECT_NE(where.out.find("Unable to use ScriptFile runs.csv line 4 (row 2): computing --where: "
                           "'fast' is no number\n"),
            std::string::npos)
      << where.out;
  EXPECT_EQ(ReadFile(dir / "m.csv"), "number,file,N\n1,DECK001.dat,4\n3,DECK003.dat,8\n");
}

// What the command line shows wrong is a usage error before anything is written, with the
// place in the expression; what only the header shows stops the run with 1.
TEST(Computed, WhatCannotBeComputedIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    Arguments arguments;
    int status;
    std::string message;  // the first line told
  };
  const std::vector<Case> cases = {
      {{"-e", "DT=0.1/", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'DT=0.1/': expected a value at character 5 of the expression"},
      {{"-e", "DT=foo({N})", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'DT=foo({N})': unknown function foo at character 1 of the "
       "expression"},
      {{"-e", "B={A}", "-e", "A=1", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'B={A}': {A} is not computed before it at character 1 of the "
       "expression"},
      {{"-e", "B={Q}", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'B={Q}': {Q} is no placeholder at character 1 of the expression"},
      {{"-e", "B=2*{N}+{Q}", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'B=2*{N}+{Q}': {Q} is no placeholder at character 7 of the "
       "expression"},
      {{"-e", "N=1", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'N=1': the NAME N is a column's already"},
      {{"-e", "A=1", "--set=A=2", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid --set 'A=2': the NAME A is given twice"},
      {{"-e", "A{=1", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid -e 'A{=1': the NAME 'A{' must not hold a brace"},
      {{"-e", "A=2", "--where", "{A} > 1", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid --where '{A} > 1': {A} is a computed value, which only the rows it "
       "keeps have at character 1 of the expression"},
      {{"--where", "{N} > 1 and {Q}", "-g", "N=1,2", "DECK"},
       2,
       "seriesgen: invalid --where '{N} > 1 and {Q}': {Q} is no placeholder at character 13 of "
       "the expression"},
      {{"--where", "{#} > 1", "-g", "N=1,2", "DECK"},
       2,
       "seriesgen: invalid --where '{#} > 1': {#} is the output's number, which only the rows "
       "it keeps are given at character 1 of the expression"},
      {{"--where", "1", "--where", "2", "DECK", "N", "LIST"},
       2,
       "seriesgen: invalid --where '2': --where is given twice: join its conditions with and"},
      {{"-H", "-e", "B={Q}*2", "DECK", "runs.csv"},
       1,
       "Unable to use ScriptFile runs.csv line 1: -e B names {Q}, which is no column"},
      {{"-H", "--where", "{Q}", "DECK", "runs.csv"},
       1,
       "Unable to use ScriptFile runs.csv line 1: --where names {Q}, which is no column"},
      {{"-H", "-e", "N=2", "DECK", "runs.csv"},
       1,
       "Unable to use ScriptFile runs.csv line 1: it has a column N, which -e computes"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "n=N\n");
    WriteFile(dir / "LIST", "1\n");
    WriteFile(dir / "runs.csv", "N\n1\n");
    const RunResult result = RunTool(dir.path(), c.arguments);
    EXPECT_EQ(result.exit_code, c.status) << c.message;
    const std::string told =
        c.status == 2 ? result.out : result.out.substr(result.out.find('\n') + 1);
    EXPECT_EQ(told.substr(0, told.find('\n')), c.message);
    EXPECT_FALSE(ReadFile(dir / "DECK001.dat")) << c.message;
  }
}

// A computed value that nothing uses is told like a column that fills nothing; a column that
// only an expression uses is not; a condition that keeps no row says so.
TEST(Computed, WarnsOfWhatNothingUses) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "dt=DT\n");
  WriteFile(dir / "runs.csv", "N,T\n4,1\n");
  const RunResult unused =
      RunTool(dir.path(), {"-H", "-e", "DT=1/{N}", "-e", "U=2", "DECK", "runs.csv"});
  EXPECT_EQ(unused.exit_code, 0);
  EXPECT_EQ(unused.err,
            "seriesgen: warning: T is replaced nowhere in DECK.dat; its column fills nothing\n"
            "seriesgen: warning: U is replaced nowhere in DECK.dat; its column fills nothing\n");
  const RunResult none =
      RunTool(dir.path(), {"-H", "--where", "{N} > 9", "-e", "DT={T}", "DECK", "runs.csv"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.err,
            "seriesgen: warning: --where '{N} > 9' keeps no row of ScriptFile runs.csv; no file "
            "is written\n");
}

// The printed table stops at a row that cannot be computed, after the rows before it; one that
// the condition leaves empty says so.
TEST(Computed, ThePrintedTableStopsAtARowThatCannotBeComputed) {
  ScratchDir dir;
  const RunResult result =
      RunTool(dir.path(), {"--print-table", "-g", "N=2,1,0,4", "-e", "R=1/{N}"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "N,R\n2,0.5\n1,1\n");
  EXPECT_EQ(result.err,
            "seriesgen: Unable to use the grid's row 3 (row 3): computing R: a division by zero\n");
  const RunResult none =
      RunTool(dir.path(), {"--print-table", "-g", "N=1,2", "--where", "{N} > 2"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "N\n");
  EXPECT_EQ(none.err,
            "seriesgen: warning: --where '{N} > 2' keeps no row of the grid; no file is written\n");
}

// A run again with -C over what the same command wrote changes nothing.
TEST(Computed, ARunAgainWithCompareLeavesTheDecks) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "x=X s=S\n");
  const Arguments arguments = {
      "-C", "--changed", "-g", "X=0.1:0.3:0.1", "-e", "S=sqrt({X})*sin({X})", "DECK"};
  const RunResult first = RunTool(dir.path(), arguments);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(ReadFile(dir / "DECK003.dat"), "x=0.3 s=0.16186308338700415\n");
  const RunResult again = RunTool(dir.path(), arguments);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out.find("DECK"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace seriesgen::testing

// Runs the built tool on tables made from the command line (-g, -z): the decks of a grid are
// those of the table that --print-table prints, read back with -H; the other options work on a
// grid as on a table; and what makes no grid is refused before anything is written.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// A grid's decks and manifest are those of its printed table read back with -H, whatever its
// values hold: commas, quotes, blanks, an empty value, a comment's mark.
TEST(GeneratedTable, AGridWritesWhatItsPrintedTableWrites) {
  // Some grids name no P or no Q, yet one template serves them all. The last grid sets a -g
  // between two -z: T and Q move together through 3 values and P has 2, which makes 6 rows.
  const std::vector<std::vector<std::string>> grids = {
      {"-g", "T=300:400:50", "-g", "P=1,2.5"},
      {"-g", "T=a,\"\",\"b c\",#x,;y,\"\"\"q\"\"\", z "},
      {"-g", "T=#a,\"b,c\",\"\"", "-z", "P=log(1,100,3)", "--grid=Q=\"12:00\",-"},
      {"-g", "T=1:2:0.5,a\"b,\"lin(1\",lin(-1,1,3)", "-g", "P=12:00"},
      {"-z", "T=1:3:1", "-g", "P=x,y", "-z", "Q=lin(0,1,3)"},
  };
  for (const std::vector<std::string>& grid : grids) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "t=T\np=P\nq=Q\n");
    // Each of the two runs gets a directory of its own, so that their decks can be compared as
    // whole trees.
    mkdir((dir / "g").c_str(), 0755);
    mkdir((dir / "h").c_str(), 0755);
    std::vector<std::string> print = {"--print-table"};
    print.insert(print.end(), grid.begin(), grid.end());
    // The printed text becomes the table of the second run, so a failure here ends the test, and
    // nothing may go to standard error.
    const RunResult printed = RunTool(dir.path(), print);
    ASSERT_EQ(printed.exit_code, 0) << printed.out;
    EXPECT_EQ(printed.err, "");
    WriteFile(dir / "runs.csv", printed.out);
    std::vector<std::string> write = grid;
    // Both runs use the same template name and differ only in directory and manifest, so the
    // decks' names must agree too.
    write.insert(write.end(), {"-o", "g", "-m", "g.csv", "DECK"});
    const RunResult from_grid = RunTool(dir.path(), write);
    const RunResult from_table =
        RunTool(dir.path(), {"-H", "-o", "h", "-m", "h.csv", "DECK", "runs.csv"});
    EXPECT_EQ(from_grid.exit_code, 0) << from_grid.out << from_grid.err;
    EXPECT_EQ(from_table.exit_code, 0) << from_table.out << from_table.err;
    EXPECT_EQ(TreeOf(dir / "g"), TreeOf(dir / "h")) << printed.out;
    std::string manifest = *ReadFile(dir / "h.csv");
    // The manifests name the decks with their directory, so h/DECK001.dat has to become
    // g/DECK001.dat before the two can be equal. Each turn removes one "h/", which ends the loop.
    // The search covers the whole text, so no value in the grids above may hold "h/".
    for (size_t at; (at = manifest.find("h/")) != std::string::npos;) manifest[at] = 'g';
    EXPECT_EQ(ReadFile(dir / "g.csv"), manifest);
  }
}

// The items of a list stand for their values in order, and small values are values.
TEST(GeneratedTable, PrintsEachItemOfAListInOrder) {
  ScratchDir dir;
  // All three columns are zipped, so each must give 5 values. Y reaches them from three items: the
  // range gives 300, 350 and 400, then come 500 and the quoted 12:00, which is printed without its
  // quotes. Z moves in steps of 1e-8 from -1e-8, so its second value is exactly 0.
  const RunResult result =
      RunTool(dir.path(), {"--print-table", "-z", "X=log(1e-8,1e8,5)", "-z",
                           "Y=300:400:50,500,\"12:00\"", "-z", "Z=lin(-1e-8,3e-8,5)"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "X,Y,Z\n1e-08,300,-1e-08\n0.0001,350,0\n1,400,1e-08\n10000,500,2e-08\n"
            "1e+08,12:00,3e-08\n");
}

// The two -z columns form one axis, which stands where PRES, the first of them, stands. The axes
// are thus TEMP, PRES with STEP, and MESH, the last varying fastest: 3 x 2 x 2 = 12 rows. STEP
// changes only when PRES does, although its column is printed last.
TEST(GeneratedTable, PrintsTheRowsInTheOrderOfTheOptions) {
  ScratchDir dir;
  const RunResult result =
      RunTool(dir.path(), {"--print-table", "-g", "TEMP=300:400:50", "-z", "PRES=1,2", "-g",
                           "MESH=a,b", "-z", "STEP=0.5:1:0.5"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "TEMP,PRES,MESH,STEP\n300,1,a,0.5\n300,1,b,0.5\n300,2,a,1.0\n300,2,b,1.0\n"
            "350,1,a,0.5\n350,1,b,0.5\n350,2,a,1.0\n350,2,b,1.0\n400,1,a,0.5\n400,1,b,0.5\n"
            "400,2,a,1.0\n400,2,b,1.0\n");
}

// Names, -n, a selection and -C take a grid's rows as a table's: row n is the n-th combination.
TEST(GeneratedTable, TheOtherOptionsWorkOnAGrid) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "t=T p=P\n");
  const std::vector<std::string> grid = {"-g", "T=1:3:1", "-g", "P=a,b"};
  // The options are taken by value, so that each call adds the grid and the names to its own copy.
  // The pattern puts the row's number and both values into the path, so a wrong combination shows
  // in the name alone.
  const auto run = [&](std::vector<std::string> options) {
    options.insert(options.end(), grid.begin(), grid.end());
    options.insert(options.end(), {"-p", "runs/{#}-{T}{P}/in", "DECK"});
    return RunTool(dir.path(), options);
  };
  // The grid has 3 x 2 = 6 rows: 1a, 1b, 2a, 2b, 3a, 3b. The list "2,5-" takes rows 2, 5 and 6,
  // which keep their numbers in the whole grid.
  const RunResult dry = run({"-n", "--rows", "2,5-"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out, CreditLine() + "runs/002-1b/in\nruns/005-3a/in\nruns/006-3b/in\n");
  // This must be checked before the next run, which writes this very file.
  EXPECT_FALSE(ReadFile(dir / "runs/002-1b/in").has_value());
  const RunResult shard = run({"--shard", "2/3", "-m", "m.csv"});
  EXPECT_EQ(shard.exit_code, 0) << shard.out;
  EXPECT_EQ(shard.out, CreditLine() + "runs/002-1b/in\nruns/005-3a/in\n");
  EXPECT_EQ(ReadFile(dir / "runs/005-3a/in"), "t=3 p=a\n"s);
  EXPECT_EQ(ReadFile(dir / "m.csv"),
            "number,file,T,P\n2,runs/002-1b/in,1,b\n5,runs/005-3a/in,3,a\n"s);
  // The time stamp of a deck that the shard wrote, to be compared after the run under -C.
  struct stat before;
  ASSERT_EQ(stat((dir / "runs/005-3a/in").c_str(), &before), 0);
  // This run has no selection and covers all six rows: the deck of row 5 already holds the right
  // content and must not be written again, while that of row 6 is new.
  EXPECT_EQ(run({"-C"}).exit_code, 0);
  struct stat after;
  ASSERT_EQ(stat((dir / "runs/005-3a/in").c_str(), &after), 0);
  EXPECT_EQ(ModificationTime(after).tv_nsec, ModificationTime(before).tv_nsec);
  EXPECT_EQ(ModificationTime(after).tv_sec, ModificationTime(before).tv_sec);
  EXPECT_EQ(ReadFile(dir / "runs/006-3b/in"), "t=3 p=b\n"s);
}

// A selection near the end of a grid of 10^9 rows reaches its rows at once, without making the
// rows before them.
TEST(GeneratedTable, ASelectionReachesFarRowsOfAGridAtOnce) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "a=A b=B\n");
  // A has 100000 values and B 10000, which makes 10^9 rows. The list leaves the last two, and
  // shard 1/2 takes 999999999 of them. Counted from 0 that is row 999999998 = 99999 x 10000 +
  // 9998, so A is its last value, 100000, and B is 9999 x 0.0001 = 0.9999.
  const RunResult result =
      RunTool(dir.path(), {"-w", "10", "-m", "m.csv", "--rows", "999999999-", "--shard", "1/2",
                           "-g", "A=1:100000:1", "-g", "B=0.0001:1:0.0001", "-p", "r/{#}", "DECK"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, CreditLine() + "r/0999999999\n");
  EXPECT_EQ(ReadFile(dir / "r/0999999999"), "a=100000 b=0.9999\n"s);
  // The width of 10 digits pads the number in the file's name, not the one in the manifest's first
  // column.
  EXPECT_EQ(ReadFile(dir / "m.csv"), "number,file,A,B\n999999999,r/0999999999,100000,0.9999\n"s);
}

TEST(GeneratedTable, WhatMakesNoGridIsAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    // The first line of the output without the leading "seriesgen: ".
    std::string told;
  };
  // A message repeats the option as it was spelled, hence --zip and --grid in some of them. The
  // grid that is too large has 100000 x 20000 = 2 x 10^9 rows.
  const Case cases[] = {
      {{"-g", "T=1,2", "DECK", "LIST"}, "with -g, -z or -r the grid is the table: give only BaseName"},
      {{"-g", "T=1,2", "DECK", "T", "LIST"},
       "with -g, -z or -r the grid is the table: give only BaseName"},
      {{"-H", "-g", "T=1,2", "DECK"},
       "the grid is the table: -H and -d have no meaning with -g, -z and -r"},
      {{"-d", ",", "-g", "T=1,2", "DECK"},
       "the grid is the table: -H and -d have no meaning with -g, -z and -r"},
      {{"-g", "T=1", "-z", "T=2", "DECK"}, "invalid -z 'T=2': the NAME T is given twice"},
      {{"-g", "T=1:2:3:4", "DECK"}, "invalid -g 'T=1:2:3:4': a range is START:STOP:STEP"},
      {{"-g", "T=300:400:50,1:2:3:4", "DECK"},
       "invalid -g 'T=300:400:50,1:2:3:4': a range is START:STOP:STEP"},
      {{"-g", "T=", "DECK"}, "invalid -g 'T=': a value is empty: an empty value is written \"\""},
      {{"--zip=T=1,,2", "DECK"},
       "invalid --zip 'T=1,,2': a value is empty: an empty value is written \"\""},
      {{"-g", "T=lin(1,2,3", "DECK"},
       "invalid -g 'T=lin(1,2,3': lin(1,2,3 is not closed: a spacing is lin(A,B,N), and a value "
       "that starts with lin( is written in quotes, as \"lin(1\""},
      {{"-g", "T=lin(1,2,3) ", "DECK"},
       "invalid -g 'T=lin(1,2,3) ': text follows lin(1,2,3): a spacing ends its item, and a "
       "value that starts with lin( is written in quotes, as \"lin(1,2,3) \""},
      {{"--grid=T=1:10:0", "DECK"}, "invalid --grid 'T=1:10:0': its STEP is 0"},
      {{"-g", "T=log(0,10,3)", "DECK"},
       "invalid -g 'T=log(0,10,3)': log(A,B,N) takes A and B above 0"},
      {{"-g", "T=\"a", "DECK"}, "invalid -g 'T=\"a': a quoted value is not closed"},
      {{"-z", "A=1,2", "-z", "B=1,2,3", "DECK"},
       "the zipped -z A=1,2 has 2 values and -z B=1,2,3 3"},
      {{"-g", "A=1:100000:1", "-g", "B=1:20000:1", "DECK"},
       "the grid has more than 1000000000 rows"},
      {{"-g", "T=1", "-p", "{X}", "DECK"}, "invalid name pattern: {X} is no placeholder"},
      {{"--print-table", "-g", "T=1", "DECK"}, "--print-table prints the grid: give no names"},
      {{"--print-table", "DECK", "T", "LIST"}, "--print-table prints the table of a grid: give -g"},
      {{"--print-table", "--rows", "1", "-g", "T=1"},
       "--print-table prints the whole grid: --rows and --shard choose decks"},
      {{"--print-table", "-g", "T=1:2:1,\"a\nb\""},
       "--print-table cannot write a value of T that holds a line end: a table's value stands "
       "on one line"},
      {{"--print-table", "-g", "T=a\nb"},
       "--print-table cannot write a value of T that holds a line end: a table's value stands "
       "on one line"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The template and a table are there in every case, so that a missing file cannot be the
    // reason for the refusal.
    WriteFile(dir / "DECK.dat", "t=T\n");
    WriteFile(dir / "LIST", "1\n");
    const RunResult result = RunTool(dir.path(), c.arguments);
    EXPECT_EQ(result.exit_code, 2) << c.told;
    // Only the first line is compared, so text that follows the message does not matter here.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "seriesgen: " + c.told);
    // The two input files are still alone in the directory: the refusal came before any output was
    // made.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST"}));
  }
}

}  // namespace
}  // namespace seriesgen::testing

// Runs the built tool with sampled columns (-r, --sample, --seed): each design gives the points
// that a plain reference of its rules gives, byte for byte on every system; the design is an axis
// of the grid's product where the first -r stands; the decks, the manifest and the printed table
// agree, a selection jumps to its points, and what the command line gets wrong is refused before
// anything is written.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using Arguments = std::vector<std::string>;

Arguments With(Arguments arguments, const Arguments& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// The expected tables come from a plain implementation of the rules, written apart from the
// tool, with exact integer and rational arithmetic where the rules ask for it.
TEST(Sampled, EachDesignGivesThePointsOfItsRules) {
  struct Case {
    const char* what;
    Arguments arguments;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"random",
       {"--sample=random:5", "--seed=42", "-r", "X=uniform(0,1)", "-r", "N=int(1,6)"},
       "X,N\n"
       "0.7415648787718233,1\n"
       "0.27860113025513866,3\n"
       "0.03803016854024621,6\n"
       "0.21840519371218436,5\n"
       "0.3399310389170206,4\n"},
      {"a Latin hypercube",
       {"--sample=lhs:6", "--seed=3", "-r", "A=uniform(-1,1)", "-r", "B=int(0,9)"},
       "A,B\n"
       "-0.43385461819955096,7\n"
       "0.4933881680181189,3\n"
       "0.9057947060712763,2\n"
       "-0.23131527543101937,8\n"
       "0.05767503947028518,0\n"
       "-0.7268582813788135,6\n"},
      {"Sobol's sequence",
       {"--sample=sobol:8", "-r", "P=uniform(0,1)", "-r", "Q=uniform(10,20)", "-r",
        "R=choice(a,\"b,c\",d)"},
       "P,Q,R\n"
       "0,10,a\n"
       "0.5,15,\"b,c\"\n"
       "0.75,12.5,a\n"
       "0.25,17.5,d\n"
       "0.375,13.75,\"b,c\"\n"
       "0.875,18.75,a\n"
       "0.625,11.25,d\n"
       "0.125,16.25,\"b,c\"\n"},
      {"the design where the first -r stands, in the product of the grids",
       {"-g", "M=1,2", "--sample=random:3", "--seed=1", "-r", "X=int(1,100)", "-g", "L=a,b"},
       "M,X,L\n"
       "1,57,a\n1,57,b\n1,75,a\n1,75,b\n1,98,a\n1,98,b\n"
       "2,57,a\n2,57,b\n2,75,a\n2,75,b\n2,98,a\n2,98,b\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const RunResult printed = RunTool(dir.path(), With({"--print-table"}, c.arguments));
    EXPECT_EQ(printed.exit_code, 0) << c.what << ": " << printed.err;
    EXPECT_EQ(printed.out, c.table) << c.what;
  }
}

// A point far into a design is computed straight away: the last of 10^9 Sobol points, and of
// 10^9 random ones.
TEST(Sampled, ASelectionJumpsToItsPoint) {
  struct Case {
    Arguments arguments;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{"--sample=sobol:1000000000", "-r", "X=uniform(0,1)", "-r", "Y=uniform(0,1)"},
       "r_0.002775811590254307_0.5519932908937335"},
      {{"--sample=random:1000000000", "--seed=5", "-r", "X=uniform(0,1)", "-r", "Y=int(7,7)"},
       "r_0.783777121506227_7"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "x\n");
    const RunResult run = RunTool(
        dir.path(),
        With({"-n", "--rows", "1000000000", "-p", "r_{X}_{Y}"}, With(c.arguments, {"DECK"})));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, CreditLine() + c.name + "\n") << c.arguments[0];
  }
}

// The decks, the manifest and the printed table hold the same values: the table read back with
// -H writes the same decks, a selection writes its rows as the whole run does, and the same
// command again changes nothing.
TEST(Sampled, DecksManifestAndPrintedTableAgree) {
  const Arguments design = {
      "--sample=lhs:40", "--seed=11", "-r",         "T=loguniform(250,400)", "-r",
      "S=normal(0,2)",   "-r",        "K=int(-3,3)"};
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "t = T\ns = S\nk = K\n");
  const RunResult whole =
      RunTool(dir.path(), With({"-p", "runs/{#}/in", "-m", "m.csv"}, With(design, {"DECK"})));
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  const RunResult printed = RunTool(dir.path(), With({"--print-table"}, design));
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  WriteFile(dir / "runs.csv", printed.out);
  const RunResult again =
      RunTool(dir.path(), {"-H", "-d", ",", "-p", "back/{#}/in", "DECK", "runs.csv"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::optional<std::string> manifest = ReadFile(dir / "m.csv");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_TRUE(manifest->starts_with("number,file,T,S,K\n")) << *manifest;
  for (const std::string row : {"1", "17", "40"}) {
    const std::string name = std::string(row.size() == 1 ? "0" : "").append(row);
    const std::optional<std::string> deck = ReadFile(dir / ("runs/" + name + "/in"));
    ASSERT_TRUE(deck.has_value()) << row;
    EXPECT_EQ(deck, ReadFile(dir / ("back/" + name + "/in"))) << row;
    // The deck holds the values of the manifest's row: number,file,T,S,K.
    const size_t start = manifest->find("\n" + row + ",");
    ASSERT_NE(start, std::string::npos) << row;
    std::stringstream line(
        manifest->substr(start + 1, manifest->find('\n', start + 1) - start - 1));
    std::vector<std::string> fields;
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 5u) << row;
    EXPECT_EQ(*deck, "t = " + fields[2] + "\ns = " + fields[3] + "\nk = " + fields[4] + "\n");
  }
  const RunResult one =
      RunTool(dir.path(), With({"--rows", "17", "-p", "one/{#}/in"}, With(design, {"DECK"})));
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(ReadFile(dir / "one/17/in"), ReadFile(dir / "runs/17/in"));
  const RunResult rerun = RunTool(
      dir.path(),
      With({"-C", "--changed", "-p", "runs/{#}/in", "-m", "m.csv"}, With(design, {"DECK"})));
  EXPECT_EQ(rerun.exit_code, 0) << rerun.err;
  EXPECT_EQ(rerun.out, CreditLine());
}

}  // namespace
}  // namespace seriesgen::testing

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
    std::string deck;
  };
  const std::vector<Case> cases = {
      {{"--sample=sobol:1000000000", "-r", "X=uniform(0,1)", "-r", "Y=uniform(0,1)"},
       "0.002775811590254307 0.5519932908937335\n"},
      {{"--sample=random:1000000000", "--seed=5", "-r", "X=uniform(0,1)", "-r", "Y=int(7,7)"},
       "0.39297754943263496 7\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "X Y\n");
    const RunResult run = RunTool(
        dir.path(), With({"--rows", "1000000000", "-p", "{#}/in"}, With(c.arguments, {"DECK"})));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, CreditLine() + "1000000000/in\n") << c.arguments[0];
    EXPECT_EQ(ReadFile(dir / "1000000000/in"), c.deck) << c.arguments[0];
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
    const std::string name = std::string(3 - row.size(), '0').append(row);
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

// What the command line gets wrong is a usage error, told with the option, and nothing is
// written.
TEST(Sampled, TheCommandLineRefusesWhatItGetsWrong) {
  const Arguments uniform = {"-r", "X=uniform(0,1)"};
  struct Case {
    Arguments arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--sample=random:4", "-r", "X=uniform(2,1)"},
       "invalid -r 'X=uniform(2,1)': uniform(A,B) takes A no greater than B"},
      {{"--sample=random:4", "-r", "X=loguniform(0,1)"},
       "invalid -r 'X=loguniform(0,1)': loguniform(A,B) takes A above 0 and B above A"},
      {{"--sample=random:4", "-r", "X=normal(0,0)"},
       "invalid -r 'X=normal(0,0)': normal(MU,SIGMA) takes SIGMA above 0"},
      {{"--sample=random:4", "-r", "X=int(1.5,3)"},
       "invalid -r 'X=int(1.5,3)': int(A,B) takes two whole numbers A and B within 64 bits"},
      {{"--sample=random:4", "-r", "X=gauss(0,1)"},
       "invalid -r 'X=gauss(0,1)': 'gauss(0,1)' is no distribution: one is uniform(A,B), "
       "loguniform(A,B), normal(MU,SIGMA), int(A,B) or choice(a,b,...)"},
      {{"--sample=random:4", "-r", "X=choice()"},
       "invalid -r 'X=choice()': a value is empty: an empty value is written \"\""},
      {{"--sample=random:4", "-r", "X"}, "invalid -r 'X': it must be NAME=DIST"},
      {{"--sample=random:4", "-g", "X=1,2", "-r", "X=uniform(0,1)"},
       "invalid -r 'X=uniform(0,1)': the NAME X is given twice"},
      {With({"--sample=random:4", "--seed=18446744073709551616"}, uniform),
       "invalid --seed '18446744073709551616': the seed takes decimal digits only, a whole "
       "number from 0 to 18446744073709551615"},
      {With({"--sample=lhs:100000001"}, uniform),
       "invalid --sample 'lhs:100000001': lhs takes at most 100000000 points: its permutations "
       "take 4 bytes a point a column, held in memory"},
      {With({"--sample=random:1000000001"}, uniform),
       "invalid --sample 'random:1000000001': N takes a whole number of points from 1 to "
       "1000000000"},
      {With({"--sample=halton:5"}, uniform),
       "invalid --sample 'halton:5': the DESIGN 'halton' is none of random, lhs and sobol"},
      {With({"--sample=random:5", "--sample=lhs:5"}, uniform),
       "invalid --sample 'lhs:5': --sample is given twice"},
      {With({"--sample=sobol:5", "--seed=0"}, uniform),
       "--sample=sobol takes no --seed: its points are the same for every run"},
      {uniform, "-r needs --sample=DESIGN:N"},
      {{"--sample=lhs:5", "-g", "A=1"}, "--sample needs a column to sample (-r)"},
      {{"--seed=5", "-g", "A=1"}, "--seed needs a column to sample (-r)"},
      {With({"--sample=random:2000000", "-g", "A=1:1000:1"}, uniform),
       "the grid has more than 1000000000 rows"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "x = X\n");
    const RunResult run = RunTool(dir.path(), With(c.arguments, {"DECK"}));
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "seriesgen: " + c.message);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"DECK.dat"}) << c.message;
  }
}

// More columns than Sobol's direction numbers: a command line longer than Windows takes.
TEST(Sampled, SobolRefusesMoreColumnsThanItsDirectionNumbers) {
  if (UnderWine()) GTEST_SKIP() << "a Windows command line holds at most 32,767 characters";
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "x = X\n");
  Arguments many = {"--sample=sobol:4"};
  for (int i = 1; i <= 3668; ++i) {
    many.insert(many.end(),
                {"-r", std::string("X").append(std::to_string(i)).append("=uniform(0,1)")});
  }
  const RunResult run = RunTool(dir.path(), With(many, {"DECK"}));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "seriesgen: sobol takes at most 3667 sampled columns, as many as its direction "
            "numbers' dimensions, not 3668");
}

}  // namespace
}  // namespace seriesgen::testing

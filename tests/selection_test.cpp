// Runs the built tool on selections of a table (--rows, --shard): each selection writes its rows
// exactly as a run of the whole table does, selections that cover the table write the whole
// run's outputs and manifest between them, and what is no selection is refused.
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// A table whose fourth row does not fit its columns and whose values of B repeat.
constexpr const char* kTable = "A,B\n1,x\n2,y\n3,x\n4\n5,y\n6,x\n7,z\n";

void WriteInputs(const ScratchDir& dir) {
  WriteFile(dir / "DECK.dat", "a=A\nb=B\n");
  mkdir((dir / "TREE").c_str(), 0755);
  WriteFile(dir / "TREE/in", "a=A\n");
  WriteFile(dir / "TREE/fixed", "b=B\n");
  WriteFile(dir / "t.csv", kTable);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file of the run's directory but its inputs and manifests.
std::map<std::string, std::string> Outputs(const ScratchDir& dir) {
  std::map<std::string, std::string> outputs = TreeOf(dir.path());
  std::erase_if(outputs, [](const auto& entry) {
    return entry.first.starts_with("TREE") || entry.first == "DECK.dat" || entry.first == "t.csv" ||
           entry.first.ends_with(".csv");
  });
  return outputs;
}

// A series written whole and by selections that split the table between them: the selections'
// outputs together are the whole run's, their lines on standard output and in their manifests are
// the whole run's lines, each told by the one selection that takes its row, and a selection fails
// exactly when a row that it takes fails.
TEST(Selection, SelectionsThatSplitTheTableWriteTheWholeRun) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> selections;
  };
  const Case cases[] = {
      {{"-H"}, {{"--shard", "1/3"}, {"--shard=2/3"}, {"--shard", "3/3"}}},
      // Rows 3, 5 and 6 get the name of an earlier row, which a whole run refuses.
      {{"-H", "-p", "r/{B}/in"}, {{"--rows", "1-2"}, {"--rows", "3,5"}, {"--rows=4,6-"}}},
      {{"-H", "-p", "r/{B}/in"}, {{"--shard", "1/2"}, {"--shard", "2/2"}}},
      {{"-H", "-T", "--copy", "fixed", "-p", "runs/{#}-{B}"},
       {{"--rows", "1-5", "--shard", "1/2"},
        {"--rows", "1-5", "--shard", "2/2"},
        {"--rows", "6-"}}},
  };
  for (const Case& c : cases) {
    ScratchDir whole_dir;
    WriteInputs(whole_dir);
    std::vector<std::string> arguments = c.options;
    const bool tree = std::find(c.options.begin(), c.options.end(), "-T") != c.options.end();
    arguments.insert(arguments.end(), {"-m", "m.csv", tree ? "TREE" : "DECK", "t.csv"});
    const RunResult whole = RunTool(whole_dir.path(), arguments);
    ASSERT_EQ(whole.exit_code, 1) << whole.out << whole.err;
    const std::vector<std::string> whole_lines = Lines(whole.out);
    const std::vector<std::string> whole_manifest = Lines(*ReadFile(whole_dir / "m.csv"));

    ScratchDir dir;
    WriteInputs(dir);
    std::vector<std::string> lines = {whole_lines.front()};
    std::vector<std::string> manifest = {whole_manifest.front()};
    for (size_t i = 0; i < c.selections.size(); ++i) {
      std::vector<std::string> selected = c.selections[i];
      const std::string part = "part-" + std::to_string(i) + ".csv";
      for (size_t a = 0; a < arguments.size(); ++a) {
        selected.push_back(arguments[a] == "m.csv" ? part : arguments[a]);
      }
      const RunResult result = RunTool(dir.path(), selected);
      const std::vector<std::string> told = Lines(result.out);
      EXPECT_EQ(told.front(), whole_lines.front());
      const bool failed = result.out.find("Unable") != std::string::npos;
      EXPECT_EQ(result.exit_code, failed ? 1 : 0) << result.out << result.err;
      lines.insert(lines.end(), told.begin() + 1, told.end());
      const std::vector<std::string> rows = Lines(*ReadFile(dir / part));
      EXPECT_EQ(rows.front(), whole_manifest.front()) << part;
      manifest.insert(manifest.end(), rows.begin() + 1, rows.end());
    }
    std::sort(lines.begin() + 1, lines.end());
    std::vector<std::string> expected_lines = whole_lines;
    std::sort(expected_lines.begin() + 1, expected_lines.end());
    EXPECT_EQ(lines, expected_lines) << c.options.back();
    std::sort(manifest.begin() + 1, manifest.end(), [](const std::string& a, const std::string& b) {
      return std::stoll(a) < std::stoll(b);
    });
    EXPECT_EQ(manifest, whole_manifest) << c.options.back();
    EXPECT_EQ(Outputs(dir), Outputs(whole_dir)) << c.options.back();
  }
}

// Selections that overlap write the same bytes to the same files.
TEST(Selection, SelectionsThatOverlapWriteTheSameFiles) {
  ScratchDir whole_dir;
  WriteInputs(whole_dir);
  EXPECT_EQ(RunTool(whole_dir.path(), {"-H", "-p", "r/{#}/{A}", "DECK", "t.csv"}).exit_code, 1);
  ScratchDir dir;
  WriteInputs(dir);
  for (const char* rows : {"1-5", "3-", "2,6"}) {
    RunTool(dir.path(), {"--rows", rows, "-H", "-p", "r/{#}/{A}", "DECK", "t.csv"});
  }
  EXPECT_EQ(Outputs(dir), Outputs(whole_dir));
}

// A selection that takes no row writes nothing and ends well, saying so; its manifest has the
// whole run's header. One that reaches past the table's end writes the rows there are, and a row
// that does not fit is told only by the selection that takes it.
TEST(Selection, ASelectionBeyondTheTableWritesWhatThereIs) {
  struct Case {
    std::vector<std::string> selection;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--rows", "8-"},
       0,
       "",
       "seriesgen: warning: --rows 8- selects no row of ScriptFile t.csv; no file is written\n"},
      {{"--rows", "3", "--shard", "2/2"},
       0,
       "",
       "seriesgen: warning: --rows 3 --shard 2/2 selects no row of ScriptFile t.csv; no file is "
       "written\n"},
      {{"--rows", "7-100"}, 0, "DECK007.dat\n", ""},
      {{"--rows", "3-5"},
       1,
       "DECK003.dat\nUnable to use ScriptFile t.csv line 5 (row 4): 1 field for 2 columns\n"
       "DECK005.dat\n",
       ""},
      {{"--shard", "2/4"}, 0, "DECK002.dat\nDECK006.dat\n", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteInputs(dir);
    std::vector<std::string> arguments = c.selection;
    arguments.insert(arguments.end(), {"-H", "-m", "m.csv", "DECK", "t.csv"});
    const RunResult result = RunTool(dir.path(), arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.selection[1];
    EXPECT_EQ(result.out, CreditLine() + c.out) << c.selection[1];
    EXPECT_EQ(result.err, c.err) << c.selection[1];
    EXPECT_EQ(ReadFile(dir / "m.csv")->substr(0, 15), "number,file,A,B") << c.selection[1];
  }
}

// What a run tells of each row, in order: its name, and what is wrong with it.
std::vector<std::string> RowsTold(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& line : Lines(out.substr(CreditLine().size()))) {
    if (line.starts_with("Unable") && !rows.empty()) {
      rows.back() += line + "\n";
    } else {
      rows.push_back(line + "\n");
    }
  }
  return rows;
}

// Writes the template (a deck, or with -T a tree) and the list of values into dir.
void WriteNamedInputs(const ScratchDir& dir, const char* values) {
  WriteFile(dir / "DECK.dat", "x=X\n");
  mkdir((dir / "TREE").c_str(), 0755);
  WriteFile(dir / "TREE/in", "x=X\n");
  WriteFile(dir / "L", values);
}

// A row that a selection takes is told exactly as a run of the whole table tells it, by a dry run
// as by a run, whichever rows the selection passes over: a row whose name an earlier row had,
// passed over or taken, is refused with the number of the first row that had it. Rows written
// one selection after another give the whole run's files. On Windows names that differ only in
// case are one name, as their file is one.
TEST(Selection, ASelectionTellsEachRowAsTheWholeRunTellsIt) {
  const struct {
    const char* values;
    bool windows;  // the names collide on Windows only
  } cases[] = {{"a\nb\na\na\n", false}, {"a\n\u00c9\nA\n\u00e9\n", true}};
  for (const auto& c : cases) {
    if (c.windows && !UnderWine()) continue;
    const long long rows = std::count(c.values, c.values + std::strlen(c.values), '\n');
    for (const bool tree : {false, true}) {
      std::vector<std::string> named = {"-p", "v/{X}/x"};
      if (tree) {
        named.insert(named.end(), {"-T", "TREE", "X", "L"});
      } else {
        named.insert(named.end(), {"DECK", "X", "L"});
      }
      ScratchDir whole_dir;
      WriteNamedInputs(whole_dir, c.values);
      const RunResult whole = RunTool(whole_dir.path(), named);
      ASSERT_EQ(whole.exit_code, 1) << whole.out << whole.err;
      const std::vector<std::string> told = RowsTold(whole.out);
      ASSERT_EQ(told.size(), static_cast<size_t>(rows)) << whole.out;
      ScratchDir dry_dir;
      WriteNamedInputs(dry_dir, c.values);
      std::vector<std::string> dry = named;
      dry.insert(dry.begin(), "-n");
      EXPECT_EQ(RunTool(dry_dir.path(), dry).out, whole.out) << c.values << tree;
      for (long long taken = 1; taken < (1LL << rows); ++taken) {
        std::string list;
        std::string expected = CreditLine();
        for (long long row = 1; row <= rows; ++row) {
          if ((taken & (1LL << (row - 1))) == 0) continue;
          if (!list.empty()) list += ',';
          list += std::to_string(row);
          expected += told[row - 1];
        }
        for (const bool dry_run : {false, true}) {
          ScratchDir dir;
          WriteNamedInputs(dir, c.values);
          std::vector<std::string> selected = {"--rows", list};
          if (dry_run) selected.push_back("-n");
          selected.insert(selected.end(), named.begin(), named.end());
          const RunResult result = RunTool(dir.path(), selected);
          EXPECT_EQ(result.out, expected)
              << c.values << " --rows " << list << (dry_run ? " -n" : "");
          EXPECT_EQ(result.exit_code, expected.find("Unable") != std::string::npos ? 1 : 0);
        }
      }
      ScratchDir dir;
      WriteNamedInputs(dir, c.values);
      for (long long row = 1; row <= rows; ++row) {
        std::vector<std::string> selected = {"--rows", std::to_string(row)};
        selected.insert(selected.end(), named.begin(), named.end());
        RunTool(dir.path(), selected);
      }
      EXPECT_EQ(TreeOf(dir / "v"), TreeOf(whole_dir / "v")) << c.values << tree;
    }
  }
}

// A row that a selection takes and that fails does not hold its name: a later row with the name
// is written, or fails, as in a run of the whole table.
TEST(Selection, AFailedRowDoesNotHoldItsName) {
  ScratchDir whole_dir;
  WriteNamedInputs(whole_dir, "a\nb\na\n");
  mkdir((whole_dir / "v").c_str(), 0755);
  mkdir((whole_dir / "v/a").c_str(), 0755);
  mkdir((whole_dir / "v/a/x").c_str(), 0755);
  const RunResult whole = RunTool(whole_dir.path(), {"-p", "v/{X}/x", "DECK", "X", "L"});
  const std::vector<std::string> told = RowsTold(whole.out);
  ASSERT_EQ(told.size(), 3u) << whole.out;
  for (const bool dry_run : {false, true}) {
    std::vector<std::string> selected = {"--rows", "1,3", "-p", "v/{X}/x", "DECK", "X", "L"};
    if (dry_run) selected.insert(selected.begin(), "-n");
    const RunResult result = RunTool(whole_dir.path(), selected);
    EXPECT_EQ(result.out, CreditLine() + told[0] + told[2]) << dry_run;
  }
}

// What is no selection is a usage error, and nothing is written.
TEST(Selection, WhatIsNoSelectionIsAUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {"--rows", ""},     {"--rows=0"},    {"--rows", "3-1"}, {"--rows", "1,a"},
      {"--shard", "0/8"}, {"--shard=9/8"}, {"--shard", "2"},  {"--shard", "1/2", "--shard", "2/2"},
  };
  for (const std::vector<std::string>& selection : cases) {
    ScratchDir dir;
    WriteInputs(dir);
    std::vector<std::string> arguments = selection;
    arguments.insert(arguments.end(), {"-H", "-m", "m.csv", "DECK", "t.csv"});
    const RunResult result = RunTool(dir.path(), arguments);
    EXPECT_EQ(result.exit_code, 2) << selection[0];
    EXPECT_TRUE(result.out.starts_with("seriesgen: invalid --")) << result.out;
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "TREE", "t.csv"}));
  }
  ScratchDir dir;
  WriteInputs(dir);
  EXPECT_EQ(RunTool(dir.path(), {"--shard", "0/8", "-H", "DECK", "t.csv"}).out,
            "seriesgen: invalid --shard '0/8': K counts from 1, so it is 1 to 8\n"
            "Usage: seriesgen -H BaseName TableName\n"
            "Try 'seriesgen --help' for more information.\n");
}

}  // namespace
}  // namespace seriesgen::testing

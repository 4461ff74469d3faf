// How an output file is opened and written, decided by what its name leads to, on a file system
// that each case lays out: what the writer returns, what it tells, and what the file holds after.
#include "output/output_writer.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/line_reader.h"
#include "captured_output.h"
#include "fake_file_system.h"
#include "gtest/gtest.h"
#include "naming/name_pattern.h"
#include "run/run_state.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

const std::string kTemplate = "a XX b\n";
const std::string kTable = "XX\n1\n2\n";
const std::string kOldBytes = "old bytes\n";
const std::string kCopy = "a 2 b\n";  // of the template, for output 2
const std::string kNotChecked = "*";

// What the writer gave: how the output was written, or kFailed where it gave the row's error.
enum class Became { kWhole, kCreated, kUntouched, kFailed };

// Tells the row's error as the driver does, after the output's name; a template that cannot be
// read, which stops the run, is no case here.
Became Tell(StandardOutput& out, const RowWritten& written) {
  if (written.ok()) {
    switch (*written) {
      case OutputWritten::kWhole:
        return Became::kWhole;
      case OutputWritten::kCreated:
        return Became::kCreated;
      case OutputWritten::kUntouched:
        return Became::kUntouched;
    }
  }
  EXPECT_FALSE(written.error().stops_run) << written.error().message;
  out.Line(written.error().message);
  return Became::kFailed;
}

// A run that writes output 1 new, with -C or not, and then output 2 over what a case laid out
// under its name: "@" in a name stands for the scratch directory.
struct Writing {
  explicit Writing(bool compare, const char* pattern = nullptr)
      : captured(dir / "told", dir / "warned"), fake(dir.path()), run(fake) {
    fake.AddExistingFile(dir / "told");
    fake.AddFile(dir / "deck.dat", kTemplate);
    fake.AddFile(dir / "table", kTable);
    fake.AddFile(dir / "manifest", "");
    settings.base_name = dir / "deck";
    settings.table_name = dir / "table";
    settings.compare = compare;
    if (pattern != nullptr) {
      settings.output_dir = dir.path();
      settings.pattern = *ReadNamePattern(pattern, SystemNameRules());
    }
    run.inputs.template_reader = std::move(*OpenTemplateReader(dir / "deck.dat", 1 << 20));
    run.inputs.table_reader = std::move(*LineReader::Open(dir / "table", 4096));
    run.records.manifest_id = fake.IdOf(dir / "manifest");
    run.so_far.output_dir_id = fake.IdOf(dir.path());
    layout.placeholders = {"XX"};
    run.renderer.scan = PlaceholderScan(layout.placeholders);
    run.inputs.template_reader->Widen(2 * run.renderer.scan.longest());
  }

  std::string At(const std::string& name) const {
    std::string path = name;
    if (const size_t at = path.find('@'); at != std::string::npos) path.replace(at, 1, dir.path());
    return path;
  }

  Became Write(long long number, std::string_view value) {
    const Row row{number, number + 1, {value}, {}};
    return Tell(run.records.out,
                WriteOutputFile(fake, settings, run.inputs, run.records, run.so_far, run.cursor,
                                run.renderer, run.writer, layout, row));
  }

  // What standard output was told, with the scratch directory as "@".
  std::string Told() {
    run.records.out.Flush();
    return captured.Out(dir.path());
  }

  ScratchDir dir;
  CapturedOutput captured;
  FakeFileSystem fake;
  RunState run;
  OutputOptions settings;
  Layout layout;
};

struct Outcome {
  Became written;
  std::string told;                  // after output 1's name
  std::optional<std::string> holds;  // output 2's file, where its name leads
  bool untouched = false;            // the file under output 2's name kept its times
};

// Lays out what is under output 2's name once output 1 is written, writes output 2, and tells
// what became of it; the run, and with it standard output's capture, is over before the outcome
// is judged.
Outcome WriteSecond(bool compare, const char* pattern, const std::function<void(Writing&)>& lay_out,
                    const std::string& name) {
  Writing writing(compare, pattern);
  const std::string path = writing.At(name);
  const Became first = writing.Write(1, "1");
  if (first != Became::kCreated) return {first, "output 1 failed", {}};
  lay_out(writing);
  const Result<FileInfo> before = writing.fake.DescribePath(path.c_str(), true);
  Outcome outcome{writing.Write(2, "2"), {}, writing.fake.BytesOf(path)};
  const Result<FileInfo> after = writing.fake.DescribePath(path.c_str(), true);
  outcome.untouched = before.ok() && after.ok() && SameStamp(before->stamp, after->stamp);
  const std::string told = writing.Told();
  outcome.told = told.substr(std::min(told.size(), told.find('\n') + 1));
  return outcome;
}

struct Case {
  const char* what;  // lies under output 2's name
  bool compare;
  std::function<void(Writing&)> lay_out;
  Became expected;
  std::string told;   // after output 2's name, which is told first
  std::string holds;  // what its name leads to holds after; kNotChecked for standard output
  bool untouched = false;
};

void Expect(const Case& c, const Outcome& outcome, const std::string& name) {
  EXPECT_EQ(outcome.written, c.expected) << c.what << ": " << outcome.told;
  EXPECT_EQ(outcome.told, name + "\n" + c.told) << c.what;
  if (c.holds != kNotChecked) {
    EXPECT_EQ(outcome.holds.value_or("<none>"), c.holds) << c.what;
  }
  EXPECT_TRUE(outcome.untouched || !c.untouched) << c.what;
}

TEST(OutputDecision, WhatTheNameLeadsToDecidesHowTheOutputIsWritten) {
  const auto file = [](const std::string& bytes) {
    return [bytes](Writing& w) { w.fake.AddFile(w.dir / "deck002.dat", bytes); };
  };
  const auto link_to = [](const std::string& target) {
    return [target](Writing& w) { w.fake.AddLink(w.dir / "deck002.dat", target); };
  };
  const auto second_name_of = [](const std::string& existing) {
    return [existing](Writing& w) { w.fake.AddName(w.dir / existing, w.dir / "deck002.dat"); };
  };
  const auto read_only = [](const std::string& bytes) {
    return [bytes](Writing& w) {
      w.fake.AddFile(w.dir / "deck002.dat", bytes, 0444);
      w.fake.RefuseWriting(w.dir / "deck002.dat", EACCES);
    };
  };
  const std::string input = "Unable to create @/deck002.dat: it is an input file\n";
  const std::string denied = "Unable to create @/deck002.dat: Permission denied\n";
  const Case cases[] = {
      {"nothing", false, [](Writing&) {}, Became::kCreated, "", kCopy},
      {"other bytes", false, file(kOldBytes), Became::kWhole, "", kCopy},
      {"other bytes, compared", true, file(kOldBytes), Became::kWhole, "", kCopy},
      {"its bytes", false, file(kCopy), Became::kWhole, "", kCopy},
      {"its bytes, compared", true, file(kCopy), Became::kUntouched, "", kCopy, true},
      {"the template under another name", false, second_name_of("deck.dat"), Became::kFailed, input,
       kTemplate},
      {"a link to the template", true, link_to("deck.dat"), Became::kFailed, input, kTemplate},
      {"a link to the template, which may not be written", false,
       [&](Writing& w) {
         link_to("deck.dat")(w);
         w.fake.RefuseWriting(w.dir / "deck.dat", EACCES);
       },
       Became::kFailed, input, kTemplate},
      {"a link to the table", false, link_to("table"), Became::kFailed, input, kTable},
      {"a link to the manifest", false, link_to("manifest"), Became::kFailed,
       "Unable to create @/deck002.dat: it is the manifest\n", ""},
      {"a link to standard output", false, link_to("told"), Became::kFailed,
       "Unable to create @/deck002.dat: it is standard output\n", kNotChecked},
      {"a link to an earlier output", false, link_to("deck001.dat"), Became::kFailed,
       "Unable to create @/deck002.dat: it is @/deck001.dat, written by this run\n", "a 1 b\n"},
      {"a link that leads nowhere", false, link_to("new.dat"), Became::kWhole, "", kCopy},
      {"a link to a file with other bytes", false,
       [&](Writing& w) {
         w.fake.AddFile(w.dir / "other.dat", kOldBytes);
         link_to("other.dat")(w);
       },
       Became::kWhole, "", kCopy},
      {"a link to a file with its bytes, compared", true,
       [&](Writing& w) {
         w.fake.AddFile(w.dir / "other.dat", kCopy);
         link_to("other.dat")(w);
       },
       Became::kUntouched, "", kCopy, true},
      {"a link to a read-only file with its bytes, compared", true,
       [&](Writing& w) {
         w.fake.AddFile(w.dir / "other.dat", kCopy, 0444);
         w.fake.RefuseWriting(w.dir / "other.dat", EACCES);
         link_to("other.dat")(w);
       },
       Became::kUntouched, "", kCopy, true},
      {"a file with another name", false,
       [](Writing& w) {
         w.fake.AddFile(w.dir / "other.dat", kOldBytes);
         w.fake.AddName(w.dir / "other.dat", w.dir / "deck002.dat");
       },
       Became::kWhole, "", kCopy},
      {"a read-only file", false, read_only(kOldBytes), Became::kFailed, denied, kOldBytes},
      {"a read-only file, compared", true, read_only(kOldBytes), Became::kFailed, denied,
       kOldBytes},
      {"a read-only file with its bytes, compared", true, read_only(kCopy), Became::kUntouched, "",
       kCopy, true},
      {"a read-only file with its bytes and another name, compared", true,
       [&](Writing& w) {
         read_only(kCopy)(w);
         w.fake.AddName(w.dir / "deck002.dat", w.dir / "other.dat");
       },
       Became::kFailed, denied, kCopy},
      {"a directory", false, [](Writing& w) { w.fake.AddDirectory(w.dir / "deck002.dat"); },
       Became::kFailed, "Unable to create @/deck002.dat: Is a directory\n", "<none>"},
      {"nothing, on a full disk", false,
       [](Writing& w) { w.fake.RefuseWriting(w.dir / "deck002.dat", ENOSPC); }, Became::kFailed,
       "Unable to create @/deck002.dat: No space left on device\n", "<none>"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = WriteSecond(c.compare, nullptr, c.lay_out, "@/deck002.dat");
    Expect(c, outcome, "@/deck002.dat");
  }
}

// A pattern's directories are made where missing, and every output of it is known by its file,
// so that a name that two rows get is refused for the second.
TEST(OutputDecision, APatternMakesItsDirectoriesAndKnowsEachOutput) {
  const Case cases[] = {
      {"nothing, nor its directory", false, [](Writing&) {}, Became::kCreated, "", kCopy},
      {"other bytes", false,
       [](Writing& w) {
         w.fake.AddDirectory(w.dir / "r002");
         w.fake.AddFile(w.dir / "r002/deck", kOldBytes);
       },
       Became::kWhole, "", kCopy},
      {"a link to the template", false,
       [](Writing& w) {
         w.fake.AddDirectory(w.dir / "r002");
         w.fake.AddLink(w.dir / "r002/deck", "../deck.dat");
       },
       Became::kFailed, "Unable to create @/r002/deck: it is an input file\n", kTemplate},
      {"a link to output 1, told by the number its path ends in", false,
       [](Writing& w) {
         w.fake.AddDirectory(w.dir / "r002");
         w.fake.AddLink(w.dir / "r002/deck", "../r001/deck");
       },
       Became::kFailed,
       "Unable to create @/r002/deck: it is the output of number 1, written by this run\n",
       "a 1 b\n"},
      {"a file in the place of its directory", false,
       [](Writing& w) { w.fake.AddFile(w.dir / "r002", kOldBytes); }, Became::kFailed,
       "Unable to create @/r002/deck: Not a directory\n", "<none>"},
      {"a directory that may not be made", false,
       [](Writing& w) { w.fake.RefuseWriting(w.dir / "r002", EACCES); }, Became::kFailed,
       "Unable to create @/r002/deck: Permission denied\n", "<none>"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = WriteSecond(c.compare, "r{#}/deck", c.lay_out, "@/r002/deck");
    Expect(c, outcome, "@/r002/deck");
  }
  // Two rows whose value gives them one name.
  Became first, second;
  std::string told;
  {
    Writing writing(false, "{XX}/deck");
    writing.run.cursor.name_slots = {0};
    first = writing.Write(1, "same");
    second = writing.Write(2, "same");
    told = writing.Told();
  }
  EXPECT_EQ(first, Became::kCreated);
  EXPECT_EQ(second, Became::kFailed);
  EXPECT_EQ(told,
            "@/same/deck\n@/same/deck\n"
            "Unable to create @/same/deck: it is the output of number 1, written by this run\n");
}

struct TreeOutcome {
  Became written;
  std::string told;
  std::optional<std::string> holds;        // the file's name
  std::optional<std::string> other_holds;  // the other file
};

// Writes the file job of a tree's row, row, over what lay_out put there.
TreeOutcome WriteTreeJob(const std::function<void(Writing&)>& lay_out) {
  Writing writing(false);
  writing.settings.tree = true;
  writing.fake.AddDirectory(writing.dir / "row");
  lay_out(writing);
  RunState& run = writing.run;
  const Row row{2, 3, {"2"}, {}};
  const FileSource source = {
      "deck.dat",
      *run.inputs.template_reader,
      run.renderer.plan,
      Replacement{writing.layout.placeholders, row.values, run.renderer.scan},
      0644,
      0};
  const Became written = Tell(
      run.records.out, WriteTreeFile(writing.fake, writing.settings, run.inputs, run.records,
                                     run.so_far, run.writer, row, writing.dir / "row/job", source));
  return {written, writing.Told(), writing.fake.BytesOf(writing.dir / "row/job"),
          writing.fake.BytesOf(writing.dir / "other")};
}

// A file of a tree's row is the row's own: a link under its name is replaced, never followed,
// and a file with other names is left alone.
TEST(OutputDecision, ATreeFileReplacesALinkAndLeavesAFileWithOtherNames) {
  struct TreeCase {
    const char* what;
    std::function<void(Writing&)> lay_out;
    Became expected;
    std::string told;
    std::string holds;        // the file's name after
    std::string other_holds;  // what the link led to, or the other name, holds after
  };
  const TreeCase cases[] = {
      {"nothing", [](Writing&) {}, Became::kCreated, "", kCopy, "<none>"},
      {"a link to another file",
       [](Writing& w) {
         w.fake.AddFile(w.dir / "other", kOldBytes);
         w.fake.AddLink(w.dir / "row/job", "../other");
       },
       Became::kCreated, "", kCopy, kOldBytes},
      {"a link of the tree itself",
       [](Writing& w) {
         w.fake.AddFile(w.dir / "other", kOldBytes);
         w.fake.AddLink(w.dir / "row/job", "../other");
         const std::string link = w.dir / "row/job";
         w.run.inputs.tree_inputs.push_back(w.fake.DescribePath(link.c_str(), false)->id);
       },
       Became::kFailed, "Unable to create @/row/job: it is an input file\n", kOldBytes, kOldBytes},
      {"a file with another name",
       [](Writing& w) {
         w.fake.AddFile(w.dir / "other", kOldBytes);
         w.fake.AddName(w.dir / "other", w.dir / "row/job");
       },
       Became::kFailed,
       "Unable to create @/row/job: it has other names, which may be another row's\n", kOldBytes,
       kOldBytes},
  };
  for (const TreeCase& c : cases) {
    const TreeOutcome outcome = WriteTreeJob(c.lay_out);
    EXPECT_EQ(outcome.written, c.expected) << c.what;
    EXPECT_EQ(outcome.told, c.told) << c.what;
    EXPECT_EQ(outcome.holds.value_or("<none>"), c.holds) << c.what;
    EXPECT_EQ(outcome.other_holds.value_or("<none>"), c.other_holds) << c.what;
  }
}

}  // namespace
}  // namespace seriesgen::testing

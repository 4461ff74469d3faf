// How a run starts, on a file system that each case lays out: whether it goes on, and what it
// tells on standard output and standard error when it cannot.
#include "run/table_driver.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "captured_output.h"
#include "fake_file_system.h"
#include "gtest/gtest.h"
#include "naming/name_pattern.h"
#include "records/interrupt.h"
#include "run/run_state.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

// A run of the template deck.dat, "a XX b", over the table of the values 1 and 2, into the
// scratch directory; what a case lays out or asks for changes it.
struct Starting {
  // Lays out a run that succeeds as it stands, so a case changes only what it is about. The base
  // name has no extension: the run reads "deck.dat" for "deck".
  Starting() : captured(dir / "told", dir / "warned"), fake(dir.path()), run(fake) {
    // The file that captures standard output has to be known to the fake too, since some cases
    // name it as the manifest, the table or the template.
    fake.AddExistingFile(dir / "told");
    fake.AddFile(dir / "deck.dat", "a XX b\n");
    fake.AddFile(dir / "table", "1\n2\n");
    settings.base_name = dir / "deck";
    settings.table_name = dir / "table";
    settings.placeholders = {"XX"};
  }

  // The order of these members matters: they are built from the top down, captured and fake take
  // their paths from dir, and run takes fake.
  ScratchDir dir;
  CapturedOutput captured;
  FakeFileSystem fake;
  RunState run;
  RunOptions settings;
};

// What a run left behind, as strings that outlive its scratch directory. With "@" in place of the
// path, the expected texts don't depend on where that directory is.
struct Started {
  bool all_written = false;
  std::string out;    // standard output, with "@" for the scratch directory
  std::string error;  // standard error, so too
};

// Runs one case in a fresh Starting, so nothing passes from case to case through its files or
// settings. The case's changes come after the defaults and before ProcessTable, which sees only
// the result.
Started StartRun(const std::function<void(Starting&)>& lay_out) {
  Starting starting;
  lay_out(starting);
  const bool all_written = ProcessTable(starting.settings, starting.run);
  // Names may still be buffered here; without the flush the captured text could lack them.
  starting.run.records.out.Flush();
  EndInterruptCleanup();
  const std::string& dir = starting.dir.path();
  return {all_written, starting.captured.Out(dir), starting.captured.Error(dir)};
}

TEST(RunStart, WhatTheRunFindsDecidesWhetherItStartsAndWhatItTells) {
  // The table's two rows give two files, numbered from 001.
  const std::string written = "@/deck001.dat\n@/deck002.dat\n";
  const struct {
    const char* what;
    std::function<void(Starting&)> lay_out;
    bool all_written;
    std::string out;
    std::string error;
  } cases[] = {
      {"everything there", [](Starting&) {}, true, written, ""},
      {"the table missing", [](Starting& s) { s.settings.table_name = s.dir / "none"; }, false,
       "Unable to open ScriptFile @/none: No such file or directory\n", ""},
      {"the template missing", [](Starting& s) { s.settings.base_name = s.dir / "none"; }, false,
       "Unable to open Base @/none.dat: No such file or directory\n", ""},
      {"the template a directory",
       [](Starting& s) {
         // The directory carries the extension because the base name "tree" is read as "tree.dat".
         s.fake.AddDirectory(s.dir / "tree.dat");
         s.settings.base_name = s.dir / "tree";
       },
       false, "Unable to open Base @/tree.dat: Is a directory\n", ""},
      {"the output directory missing", [](Starting& s) { s.settings.output_dir = s.dir / "out"; },
       false, "Unable to open OutputDir @/out: No such file or directory\n", ""},
      {"the output directory a file",
       [](Starting& s) {
         s.fake.AddFile(s.dir / "out", "");
         s.settings.output_dir = s.dir / "out";
       },
       false, "Unable to open OutputDir @/out: Not a directory\n", ""},
      {"a file in the place of the directory that the pattern fixes",
       [](Starting& s) {
         // The part of the pattern before the slash has no number in it, so it names one directory
         // for all the files. The output directory itself is there, and the message therefore
         // tells of creating "fixed", not of opening.
         s.fake.AddFile(s.dir / "fixed", "");
         s.settings.output_dir = s.dir.path();
         s.settings.pattern = *ReadNamePattern("fixed/r{#}", SystemNameRules());
       },
       false, "Unable to create OutputDir @/fixed: Not a directory\n", ""},
      {"the manifest the template", [](Starting& s) { s.settings.manifest = s.dir / "deck.dat"; },
       false, "Unable to create @/deck.dat: it is an input file\n", ""},
      {"the manifest standard output", [](Starting& s) { s.settings.manifest = s.dir / "told"; },
       false, "Unable to create @/told: it is standard output\n", ""},
      {"the manifest in a directory that is missing",
       [](Starting& s) { s.settings.manifest = s.dir / "none/m.csv"; }, false,
       "Unable to create @/none/m.csv: No such file or directory\n", ""},
      {"standard output the table", [](Starting& s) { s.settings.table_name = s.dir / "told"; },
       false, "", "seriesgen: standard output is the input file @/told; nothing is written\n"},
      {"standard output the template",
       [](Starting& s) {
         // A template's name ends in ".dat", so the captured file gets a second name that a base
         // name can reach. The names differ, so the run has to recognise standard output by the
         // file's identity. It tells this on standard error, as a message on standard output would
         // go into the input file.
         s.fake.AddName(s.dir / "told", s.dir / "told.dat");
         s.settings.base_name = s.dir / "told";
       },
       false, "", "seriesgen: standard output is the input file @/told.dat; nothing is written\n"},
      {"the directory locked by another run",
       [](Starting& s) {
         // The first try finds the lock held and the second gets it, so the run warns once that it
         // waits and then writes both files.
         s.fake.LockResults({LockResult::kHeldElsewhere, LockResult::kLocked});
       },
       true, written, "seriesgen: waiting for another run that writes into @ to end\n"},
      {"a directory that cannot be locked",
       [](Starting& s) { s.fake.LockResults({LockResult::kUnsupported}); }, true, written,
       "seriesgen: warning: @ cannot be locked; a run that writes into it at the same time is not "
       "kept out\n"},
  };
  for (const auto& c : cases) {
    const Started started = StartRun(c.lay_out);
    // These checks don't stop the loop, so one failing case doesn't hide those after it; c.what
    // tells which case failed.
    EXPECT_EQ(started.all_written, c.all_written) << c.what;
    EXPECT_EQ(started.out, c.out) << c.what;
    EXPECT_EQ(started.error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace seriesgen::testing

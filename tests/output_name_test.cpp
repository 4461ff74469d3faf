// The names of a run's files, which follow from its settings.
#include "naming/output_name.h"

#include <string>

#include "gtest/gtest.h"

namespace seriesgen::testing {
namespace {

// Each row sets four naming options, and OutputName must turn them and a number into the exact
// path. The width is a minimum: at width 3, 1 becomes 001, while 1000 keeps its four digits.
TEST(OutputName, PadsTheNumberAndPlacesTheExtensionAndTheDirectory) {
  struct Case {
    const char* base;
    long long number;
    const char* extension;
    int width;
    const char* dir;
    const char* expected;
  };
  // An empty extension drops the dot too. A set directory replaces the one in the base name, so
  // decks/RUN under runs gives runs/RUN0002.inp, and a slash is added only where the directory
  // lacks one.
  const Case cases[] = {
      {"RUN", 1, "dat", 3, "", "RUN001.dat"},
      {"RUN", 1000, "dat", 3, "", "RUN1000.dat"},
      {"a.b/RUN", 32768, "dat", 3, "", "a.b/RUN32768.dat"},
      {"RUN", 7, "gjf", 5, "", "RUN00007.gjf"},
      {"RUN", 12, "", 1, "", "RUN12"},
      {"RUN", 1, "dat", 18, "", "RUN000000000000000001.dat"},
      {"decks/RUN", 2, "inp", 4, "runs", "runs/RUN0002.inp"},
      {"RUN", 2, "inp", 3, "/tmp/runs/", "/tmp/runs/RUN002.inp"},
  };
  for (const Case& c : cases) {
    NamingOptions settings;
    settings.base_name = c.base;
    settings.extension = c.extension;
    settings.width = c.width;
    settings.output_dir = c.dir;
    EXPECT_EQ(OutputName(settings, c.number), c.expected);
  }
}

// The lock is taken on this directory, and an output that a link leads to is told as an earlier
// one only inside it.
TEST(OutputDirectory, IsTheOutputDirOrTheDirectoryOfBaseName) {
  struct Case {
    const char* base;
    const char* dir;
    const char* expected;
  };
  // A base name without a slash gives ".", and one directly under the root keeps "/" rather than
  // becoming empty. A set output directory wins and comes back as spelled, trailing slash
  // included.
  const Case cases[] = {
      {"RUN", "", "."},  {"decks/RUN", "", "decks"},    {"a/b/RUN", "", "a/b"},
      {"/RUN", "", "/"}, {"decks/RUN", "runs", "runs"}, {"decks/RUN", "runs/", "runs/"},
  };
  for (const Case& c : cases) {
    NamingOptions settings;
    settings.base_name = c.base;
    settings.output_dir = c.dir;
    EXPECT_EQ(OutputDirectory(settings), c.expected) << c.base << " " << c.dir;
  }
}

TEST(TemplateName, IsBaseNameWithTheExtension) {
  NamingOptions settings;
  settings.base_name = "mol/opt";
  // No extension has been set yet, so this also pins the default, dat.
  EXPECT_EQ(TemplateName(settings), "mol/opt.dat");
  settings.extension = "gjf";
  EXPECT_EQ(TemplateName(settings), "mol/opt.gjf");
  settings.extension = "";
  EXPECT_EQ(TemplateName(settings), "mol/opt");
}

}  // namespace
}  // namespace seriesgen::testing

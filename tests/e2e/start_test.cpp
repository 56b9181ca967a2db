// Runs that do not convert: the words that ask vort about itself, and runs that refuse to
// start. Either way nothing is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Closing;
using e2e::kBanner;
using e2e::Shelf;
using testing_support::MakeArc;
using testing_support::ProcessResult;
using testing_support::RunHostProgram;
using testing_support::TreeOf;

TEST(HostWords, HelpAndVersionAsTheOnlyWordTouchNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string starts;  // what the output begins with
  };
  const Case cases[] = {
      {{"--help"}, "Usage: vort [OPTION]... [SPECIFICATION]...\n"},
      {{"-h"}, "Usage: vort [OPTION]... [SPECIFICATION]...\n"},
      {{"/?"}, "Usage: vort [OPTION]... [SPECIFICATION]...\n"},
      {{"--version"}, "vort " VORT_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Shelf shelf;
    MakeArc(shelf.dl() / "OLD.ARC", testing_support::SeededMembers(1, 1));
    const auto before = TreeOf(shelf.root());
    const ProcessResult result = shelf.Vort(c.words);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with(c.starts)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(TreeOf(shelf.root()), before);
  }
}

// The usage text names what a user needs to know to start.
TEST(HostWords, TheUsageTextNamesTheWordsSettingsLogAndStatuses) {
  const ProcessResult help = RunHostProgram(
      {.program = testing_support::VortBinary(), .arguments = {"--help"}, .cwd = "/"});
  for (const char* part : {"VORT ",
                           "DOS_DRIVES",
                           "COMSPEC",
                           "VORT_BAD.LOG",
                           "TMP$DRU",
                           "'*.ARC' 'OLD\\*.ZOO'",
                           "126",
                           "Exit status: 0",
                           "; 1 ",
                           "; 2 ",
                           "; 3 ",
                           "130",
                           "-n, --dry-run",
                           "-r, --recursive",
                           "only with -r",
                           "alias",
                           "Example: VORT=",
                           "Example: DOS_DRIVES=",
                           "Example: COMSPEC=",
                           "man vort"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
  EXPECT_EQ(RunHostProgram(
                {.program = testing_support::VortBinary(), .arguments = {"--version"}, .cwd = "/"})
                .out,
            "vort " VORT_VERSION "\n");
}

// With DOS_DRIVES set, a start directory that no DOS path names ends the run before the
// banner: nothing is converted there, nor in any drive's root.
TEST(StartDirectory, OneThatNoDosPathNamesRefusesTheStart) {
  struct Case {
    std::string below;  // the start directory, below the shelf's root; C: is C/ below it
    bool refused;
    std::string why;
  };
  const auto levels = [](const std::string& name, int count) {
    std::string path = name;
    for (int i = 1; i < count; ++i) path += "/" + name;
    return path;
  };
  const Case cases[] = {
      {"ELSEWHERE", true,
       "lies on no drive; set DOS_DRIVES to map a drive to it or to a directory above it"},
      {"C", false, ""},
      // 6 times 8 characters and a backslash, and 9 characters: 63.
      {"C/" + levels("ABCDEFGH", 6) + "/ABCDEF.HI", false, ""},
      {"C/" + levels("ABCDEFGH", 6) + "/ABCDEFG.HI", true,
       "lies deeper below the root of drive C: than the 63 characters of a DOS path; set "
       "DOS_DRIVES to map a drive to it or to a directory nearer to it"},
      // Host names count as the DOS names they show under: DANCIN~1 has 8 characters.
      {"C/" + levels("dancing tunes", 7), false, ""},
      {"C/" + levels("dancing tunes", 8), true,
       "lies deeper below the root of drive C: than the 63 characters of a DOS path; set "
       "DOS_DRIVES to map a drive to it or to a directory nearer to it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    testing_support::TempDir top;
    const fs::path start = top.path() / c.below;
    const fs::path root_archive = top.path() / "C" / "ROOT.ARC";
    fs::create_directories(start);
    MakeArc(root_archive, testing_support::SeededMembers(1, 1));
    if (start != root_archive.parent_path())
      MakeArc(start / "HERE.ARC", testing_support::SeededMembers(2, 1));
    const auto before = TreeOf(top.path());
    const ProcessResult result = RunHostProgram(
        {.program = testing_support::VortBinary(),
         .cwd = start,
         .environment = {{"DOS_DRIVES", "C=" + (top.path() / "C").string()}, {"TZ", "UTC"}}});
    if (c.refused) {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "vort: the directory " + start.string() + " " + c.why + "\n");
      EXPECT_EQ(TreeOf(top.path()), before);
    } else {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_TRUE(result.out.ends_with(Closing(1))) << result.out;
      EXPECT_EQ(fs::exists(root_archive), start != root_archive.parent_path());
    }
  }
}

}  // namespace

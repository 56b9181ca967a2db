// The real vort binary, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ProcessRun;
using testing_support::RunHostProgram;
using testing_support::TempDir;

using e2e::Closing;
using e2e::kBanner;

TEST(Run, EmptyDirectoryPrintsTheBannerAndACountOfNothing) {
  TempDir dir;
  const auto result = RunHostProgram({.program = testing_support::VortBinary(), .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner + Closing(0));
  EXPECT_EQ(result.err, "");
}

TEST(Run, BannerLinesAreSeventyNineColumns) {
  size_t line_start = 2;
  for (int line = 0; line < 2; ++line) {
    const size_t end = kBanner.find("\r\n", line_start);
    EXPECT_EQ(end - line_start, 79u);
    line_start = end + 2;
  }
}

// Each word that finds nothing says so on standard error; the run goes on, and ends with 1.
TEST(Run, WordsThatFindNothingSaySo) {
  TempDir dir;
  const auto result = RunHostProgram({.program = testing_support::VortBinary(),
                                      .arguments = {"*.arc", "NOTHERE\\*.ZOO", "x.pak"},
                                      .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + Closing(0));
  EXPECT_EQ(result.err,
            "vort: nothing matches '*.ARC'\r\nvort: nothing matches 'NOTHERE\\*.ZOO'\r\n"
            "vort: nothing matches 'X.PAK'\r\n");
}

}  // namespace

namespace {

// A drive whose directory does not exist refuses the start where the run uses it: as the
// current drive's neighbour named by a word, as VORT's drive; a drive only named stays quiet.
TEST(Run, AMissingDriveDirectoryRefusesTheStartWhereTheRunUsesIt) {
  struct Case {
    std::vector<std::string> words;
    std::string vort;
    bool refused;
    int converted = 0;
    std::string said = "";  // on standard error, when not refused
  };
  const Case cases[] = {
      {{"D:*.ARC"}, "C:\\TEMP", true},
      {{"*.ARC", "d:\\DL\\X.ARC"}, "C:\\TEMP", true},
      {{}, "D:\\TEMP", true},
      {{}, "d:", true},
      {{"*.ARC"}, "C:\\TEMP", false, 1},
      {{"E:*.ARC"}, "C:\\TEMP", false, 0, "vort: nothing matches 'E:*.ARC'\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.words.empty() ? "" : c.words[0]) + " with VORT=" + c.vort);
    e2e::Shelf shelf;
    std::ofstream(shelf.dl() / "X.ARC", std::ios::binary) << e2e::StoredArc({{"X.TXT", "x"}});
    const std::string gone = (shelf.root() / "gone").string();
    const auto result = shelf.Vort(
        c.words, {{"DOS_DRIVES", "C=" + shelf.root().string() + ";D=" + gone}, {"VORT", c.vort}});
    EXPECT_EQ(result.exit_code, c.refused ? 2 : c.said.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.refused ? "vort: drive D: is " + gone +
                                          ", which does not exist; set DOS_DRIVES to map it to "
                                          "a directory that is there\n"
                                    : c.said);
    EXPECT_EQ(std::filesystem::exists(shelf.dl() / "X.ARC"), c.converted == 0);
    if (!c.refused) {
      EXPECT_TRUE(result.out.ends_with(Closing(c.converted))) << result.out;
    } else {
      EXPECT_EQ(result.out, "");
    }
  }
}

// Standard output into a pipe whose reader is gone (`vort | head`, a pager that quit): the
// writes fail, as on a full disk, and the run goes on to convert everything.
TEST(Run, AClosedOutputPipeStopsNothing) {
  e2e::Shelf shelf;
  for (const char* name : {"A.ARC", "B.ARC", "C.ARC"})
    std::ofstream(shelf.dl() / name, std::ios::binary)
        << e2e::StoredArc({{"NEW.TXT", std::string("member of ") + name}});
  ProcessRun run = shelf.Run();
  // The reader of the pipe is gone well before vort starts to write.
  run.arguments = {"-c", "{ sleep 0.3; \"$0\"; echo \"status $?\" >&2; } | true",
                   run.program.string()};
  run.program = "/bin/bash";
  const auto result = RunHostProgram(run);
  EXPECT_EQ(result.err, "status 0\n");
  for (const char* name : {"A", "B", "C"}) {
    EXPECT_FALSE(std::filesystem::exists(shelf.dl() / (std::string(name) + ".ARC"))) << name;
    EXPECT_TRUE(std::filesystem::exists(shelf.dl() / (std::string(name) + ".ZIP"))) << name;
  }
}

// A COMMAND.COM on the shelf, in the root of the drive that vort starts on, is the user's
// data: with COMSPEC unset the machine's own interpreter runs the commands, and the file is
// never executed.
TEST(Run, ACommandComOnTheShelfIsNeverRun) {
  e2e::Shelf shelf;
  std::ofstream(shelf.dl() / "X.ARC", std::ios::binary)
      << e2e::StoredArc({{"NEW.TXT", "the new member"}});
  const std::filesystem::path marker = shelf.root() / "RAN";
  const std::filesystem::path command = shelf.root() / "command.com";
  std::ofstream(command) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  std::filesystem::permissions(command, std::filesystem::perms::owner_all);
  const auto result = shelf.Vort();
  EXPECT_EQ(result.out, kBanner + e2e::Progress("X.ARC") + "Done.\r\n" + Closing(1));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(shelf.dl() / "X.ARC"));
}

}  // namespace

// Where a run shows itself: with standard output on a terminal it draws on the terminal,
// whatever standard input is; otherwise its text goes through standard output. The key prompt
// after a failure report comes only where a key can be read and the prompt seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::PseudoTerminal;

struct Handles {
  bool out_on_terminal;
  bool in_on_terminal;
};

constexpr Handles kEveryChoice[] = {{true, true}, {true, false}, {false, true}, {false, false}};

std::string Describe(const Handles& h) {
  return std::string("out ") + (h.out_on_terminal ? "terminal" : "file") + ", in " +
         (h.in_on_terminal ? "terminal" : "/dev/null");
}

// Runs vort with its standard handles where the choice puts them.
ProcessResult RunOn(PseudoTerminal& terminal, const Handles& handles,
                    testing_support::ProcessRun run) {
  if (handles.out_on_terminal) run.stdout_path = terminal.device();
  if (handles.in_on_terminal) run.stdin_path = terminal.device();
  return terminal.Play(run);
}

TEST(Screen, DrawnOnTheTerminalWheneverStandardOutputIsOne) {
  for (const Handles& handles : kEveryChoice) {
    SCOPED_TRACE(Describe(handles));
    e2e::Shelf shelf;
    testing_support::MakeArc(shelf.dl() / "OLD.ARC", testing_support::SeededMembers(4, 1));
    PseudoTerminal terminal;
    const ProcessResult result = RunOn(terminal, handles, shelf.Run());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(fs::exists(shelf.dl() / "OLD.ARC"));
    const std::string text =
        e2e::kBanner + e2e::Progress("OLD.ARC") + "Done.\r\n" + e2e::Closing(1);
    if (handles.out_on_terminal) {
      EXPECT_EQ(result.out, "");
      const std::string drawn = terminal.Text();
      for (const char* part :
           {"VORT    .ARC/.MD/.PAK/.ZOO to .ZIP conversion utility!   Version 1.1   89.02.12",
            "OLD.ARC        Un-archiving.  ZIPing.  Setting Date and Time.  Done.",
            "Finished!    1 files converted."})
        EXPECT_NE(drawn.find(part), std::string::npos) << part << "\n" << drawn;
      // The terminal answered where the cursor stood: no screen was cleared.
      EXPECT_EQ(terminal.received().find("\x1b[2J"), std::string::npos);
    } else {
      EXPECT_EQ(result.out, text);
      EXPECT_EQ(terminal.received(), "");
    }
  }
}

// The line that names a drive of its own comes first, drawn on the terminal or written.
TEST(Screen, TheDriveOfItsOwnIsNamedFirst) {
  for (const Handles& handles : kEveryChoice) {
    SCOPED_TRACE(Describe(handles));
    e2e::Shelf shelf;
    testing_support::TempDir outside_dir;
    const fs::path outside = fs::canonical(outside_dir.path());
    testing_support::MakeArc(outside / "OLD.ARC", testing_support::SeededMembers(4, 1));
    PseudoTerminal terminal;
    const ProcessResult result =
        RunOn(terminal, handles, shelf.Run({(outside / "OLD.ARC").string()}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(fs::exists(outside / "OLD.ZIP"));
    const std::string named = "Drive D: is " + outside.string();
    const std::string shown = handles.out_on_terminal ? terminal.Text() : result.out;
    const size_t at = shown.find(named);
    EXPECT_NE(at, std::string::npos) << shown;
    EXPECT_LT(at, shown.find("VORT    .ARC")) << shown;
  }
}

TEST(Screen, TheKeyPromptOnlyWhereAKeyCanBeReadAndThePromptSeen) {
  for (const Handles& handles : kEveryChoice) {
    SCOPED_TRACE(Describe(handles));
    e2e::Shelf shelf;
    testing_support::MakeArc(shelf.dl() / "OLD.ARC", testing_support::SeededMembers(4, 1));
    PseudoTerminal terminal;
    // The work directory's directory is not there: the unpack step finds no path.
    const ProcessResult result = RunOn(terminal, handles, shelf.Run({}, {{"VORT", "C:\\NOWHERE"}}));
    EXPECT_EQ(result.exit_code, 0);
    const std::string shown = handles.out_on_terminal ? terminal.Text() : result.out;
    EXPECT_NE(shown.find("Path not found in module VORT     at address "), std::string::npos)
        << shown;
    const bool prompted = handles.out_on_terminal && handles.in_on_terminal;
    EXPECT_EQ(shown.find("Hit any key to return to system") != std::string::npos, prompted)
        << shown;
  }
}

// A drive whose directory is not there refuses the start before anything is shown: no
// failure report, and nothing waits for a key.
TEST(Screen, AMissingDriveDirectoryWaitsForNoKey) {
  for (const Handles& handles : kEveryChoice) {
    SCOPED_TRACE(Describe(handles));
    e2e::Shelf shelf;
    PseudoTerminal terminal;
    const ProcessResult result = RunOn(
        terminal, handles,
        shelf.Run({"D:*.ARC"}, {{"DOS_DRIVES", "C=" + shelf.root().string() +
                                                   ";D=" + (shelf.root() / "gone").string()}}));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "vort: drive D: is " + (shelf.root() / "gone").string() +
                              ", which does not exist; set DOS_DRIVES to map it to a directory "
                              "that is there\n");
    const std::string shown = handles.out_on_terminal ? terminal.Text() : result.out;
    EXPECT_EQ(shown.find("VORT    "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Hit any key"), std::string::npos) << shown;
  }
}

}  // namespace

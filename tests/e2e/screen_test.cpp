// Where a run shows itself: with standard output on a terminal it draws on the terminal,
// whatever standard input is; otherwise its text goes through standard output. The key prompt
// after a failure report comes only where a key can be read and the prompt seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::PseudoTerminal;
using Answer = PseudoTerminal::Answer;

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
    EXPECT_EQ(result.exit_code, 3);  // a failure report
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

// The rows of a screen W columns wide that show the text of a redirected run: a line
// longer than W runs on over the next rows. Without trailing blanks, nor blank rows at the end.
std::vector<std::string> ScreenRows(const std::string& text, int width) {
  std::vector<std::string> rows;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find("\r\n", start), text.size());
    const std::string line = text.substr(start, end - start);
    for (size_t at = 0; at == 0 || at < line.size(); at += static_cast<size_t>(width))
      rows.push_back(line.substr(at, static_cast<size_t>(width)));
    start = end + 2;
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The text that a run prints when its standard output is a file, on a display of the width
// that a terminal of that many columns gives.
std::string RedirectedText(const e2e::Shelf& shelf, int columns) {
  PseudoTerminal terminal(columns);
  testing_support::ProcessRun run = shelf.Run();
  run.stdin_path = terminal.device();
  return terminal.Play(run).out;
}

void PutArchive(const e2e::Shelf& shelf, const std::string& name, const std::string& bytes) {
  std::ofstream(shelf.dl() / name, std::ios::binary) << bytes;
}

const std::string& StoredArc() {
  static const std::string bytes =
      testing_support::ReadFile(fs::path(VORT_FIXTURES) / "ARC" / "STORE.ARC");
  return bytes;
}

// Every terminal shows all of the text: from 79 columns on the 80-column screen, whose lines
// the terminal wraps where they are longer than it; below that the 40-column one. Whether the
// terminal answers where its cursor stands changes nothing of it, it never sees its screen
// cleared, and no answer is echoed or left for the shell to read.
TEST(Screen, EveryTerminalShowsAllOfTheTextAndKeepsItsModes) {
  const Answer kAnswers[] = {Answer::kAtOnce, Answer::kLate, Answer::kNever};
  for (const int columns : {20, 40, 79, 80, 132}) {
    for (const Answer answer : kAnswers) {
      if (answer != Answer::kAtOnce && columns != 79) continue;
      SCOPED_TRACE("columns " + std::to_string(columns) + ", answer " +
                   std::to_string(static_cast<int>(answer)));
      e2e::Shelf shelf;
      e2e::Shelf redirected;
      for (const e2e::Shelf* each : {&shelf, &redirected})
        PutArchive(*each, "an archive with a long name.arc", StoredArc());
      const std::string text = RedirectedText(redirected, columns);
      const int width = columns >= 79 ? 80 : 40;
      const std::string progress = e2e::Progress("ANARCH~1.ARC") + "Done.";
      // The progress line stays whole on the 80-column screen only.
      EXPECT_EQ(text.find("\r\n" + progress + "\r\n") != std::string::npos, width == 80) << text;

      PseudoTerminal terminal(columns, answer);
      testing_support::ProcessRun run = shelf.Run();
      run.stdout_path = run.stdin_path = terminal.device();
      const ProcessResult result = terminal.Play(run);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(terminal.Lines(), ScreenRows(text, width)) << terminal.received();
      EXPECT_EQ(terminal.received().find("\x1b[2J"), std::string::npos);
      EXPECT_EQ(terminal.received().find("[3;1R"), std::string::npos);  // echoed
      EXPECT_EQ(terminal.Unread(), "");
      EXPECT_TRUE(terminal.EchoesAndEdits());
    }
  }
}

// An unpacker's complaint on standard error stands on a line of its own, and the archive's
// line goes on after it; a byte of a name above 127 is one character of the code page, one
// column wide, on the terminal as on the screen.
TEST(Screen, OtherTextStandsOnItsOwnLinesAndEveryByteIsOneColumn) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case kCases[] = {{"BAD.ARC", "BAD.ARC"},
                         {"A\x8e"
                          "B.ARC",
                          "A\u00c4B.ARC"},
                         {"\xc3\x84"
                          "B.ARC",
                          "\u251c\u00e4B.ARC"}};
  for (const int columns : {20, 80}) {
    for (const Answer answer : {Answer::kAtOnce, Answer::kNever}) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.shown) + ", columns " + std::to_string(columns) +
                     (answer == Answer::kNever ? ", no answer" : ""));
        e2e::Shelf shelf;
        PutArchive(shelf, c.name, StoredArc().substr(0, 60));  // cut short
        PseudoTerminal terminal(columns, answer);
        testing_support::ProcessRun run = shelf.Run();
        run.stdout_path = run.stdin_path = run.stderr_path = terminal.device();
        const ProcessResult result = terminal.Play(run);
        EXPECT_EQ(result.exit_code, 1);  // the archive was not converted
        const std::vector<std::string> lines = terminal.Lines();
        const auto complaint =
            std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.starts_with("PKUNPAK: "); });
        ASSERT_NE(complaint, lines.end()) << terminal.received();
        EXPECT_NE(complaint->find("cut short"), std::string::npos) << *complaint;
        const std::string start = e2e::Progress(c.name).substr(0, 30);
        std::string shown_start = c.shown + start.substr(std::string(c.name).size());
        shown_start.erase(shown_start.find_last_not_of(' ') + 1);
        ASSERT_NE(complaint, lines.begin());
        ASSERT_NE(complaint + 1, lines.end());
        EXPECT_EQ(*(complaint - 1), shown_start) << terminal.received();
        EXPECT_EQ(*(complaint + 1), "ZIPing.  Setting Date and Time.  Error.");
        EXPECT_EQ(terminal.Unread(), "");
        EXPECT_TRUE(terminal.EchoesAndEdits());
      }
    }
  }
}

// A run that a signal ends while the terminal still owes its answer gives the terminal back
// with its echo and line editing.
TEST(Screen, ASignalLeavesTheTerminalsModesAsTheyWere) {
  e2e::Shelf shelf;
  testing_support::MakeArc(shelf.dl() / "OLD.ARC", testing_support::SeededMembers(4, 1));
  PseudoTerminal terminal(80, Answer::kNever);
  testing_support::ProcessRun run = shelf.Run();
  run.stdout_path = run.stdin_path = terminal.device();
  const ProcessResult result = terminal.Play(run, SIGTERM, "VORT    .ARC");
  EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 128 + SIGTERM) << result.exit_code;
  EXPECT_TRUE(terminal.EchoesAndEdits());
  EXPECT_EQ(terminal.received().find("\x1b[2J"), std::string::npos);
}

}  // namespace

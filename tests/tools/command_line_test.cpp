/*
 * Feeds DOS command lines to tools::ParseCommandLine and compares the program, the tail and the
 * redirections with a table. The redirections are compared by index, so they must come in the
 * order in which the line has them. The second test holds the failing side: an operator without a
 * target gives no result at all.
 */
#include "tools/command_line.h"

#include <gtest/gtest.h>

namespace {

using Mode = tools::Redirection::Mode;

struct Redirected {
  uint8_t handle;
  Mode mode;
  std::string path;
};

struct Case {
  const char* line;
  const char* program;
  const char* tail;
  std::vector<Redirected> redirections;
};

TEST(CommandLine, RedirectionsComeOutAndTheRestIsProgramAndTail) {
  // In "PROG a>OUT.TXT b" the operator and its target go and the blank before b stays, which gives
  // " a b". Blanks at the end stay after zoo, but those before a redirection at the end go.
  const std::vector<Case> cases = {
      {"PKUNPAK C:\\DL\\OLD.ARC D:\\TEMP\\TMP$DRU > NUL",
       "PKUNPAK",
       " C:\\DL\\OLD.ARC D:\\TEMP\\TMP$DRU",
       {{1, Mode::kWrite, "NUL"}}},
      {"  zoo  x  a.zoo  ", "zoo", "  x  a.zoo  ", {}},
      {"PROG a>OUT.TXT b", "PROG", " a b", {{1, Mode::kWrite, "OUT.TXT"}}},
      {"PROG >>LOG <IN", "PROG", "", {{1, Mode::kAppend, "LOG"}, {0, Mode::kRead, "IN"}}},
      {"> NUL PROG a", "PROG", " a", {{1, Mode::kWrite, "NUL"}}},
      {"PROG\targ", "PROG", "\targ", {}},
      {"", "", "", {}},
      {"   ", "", "", {}},
  };
  for (const Case& c : cases) {
    const auto parsed = tools::ParseCommandLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(parsed->program, c.program) << c.line;
    EXPECT_EQ(parsed->tail, c.tail) << c.line;
    // The loop below indexes both lists, so a differing size has to stop the test here.
    ASSERT_EQ(parsed->redirections.size(), c.redirections.size()) << c.line;
    for (size_t i = 0; i < c.redirections.size(); ++i) {
      EXPECT_EQ(parsed->redirections[i].handle, c.redirections[i].handle) << c.line;
      EXPECT_EQ(parsed->redirections[i].mode, c.redirections[i].mode) << c.line;
      EXPECT_EQ(parsed->redirections[i].dos_path, c.redirections[i].path) << c.line;
    }
  }
}

TEST(CommandLine, ARedirectionWithoutTargetIsRefused) {
  // In "PROG < >OUT" a second operator follows, which does not count as the target of the first.
  for (const char* line : {"PROG >", "PROG a >  ", "PROG < >OUT", "PROG >>"})
    EXPECT_FALSE(tools::ParseCommandLine(line)) << line;
}

}  // namespace

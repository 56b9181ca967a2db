/*
 * Checks the runtime's text operations at and just beyond the edges of their ranges, and the
 * lookup of environment values. Plain results are compared directly, without a machine. The tests
 * that expect run-time errors or read the environment first build a machine and put it in scope.
 * Tables of cases carry a name or value that is printed when a case fails.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/test_machine.h"

namespace {

using runtime::Text;
using testing_support::RunTimeErrorOf;

TEST(Text, OperationsOnTheirRanges) {
  const Text abc = "ABC";
  EXPECT_EQ(runtime::LeftPart(abc, 0), Text(""));
  EXPECT_EQ(runtime::LeftPart(abc, 2), Text("AB"));
  // A count beyond the length is cut to the text, so 9 characters of "ABC" are "ABC".
  EXPECT_EQ(runtime::LeftPart(abc, 9), abc);
  EXPECT_EQ(runtime::RightPart(abc, 0), Text(""));
  EXPECT_EQ(runtime::RightPart(abc, 2), Text("BC"));
  EXPECT_EQ(runtime::RightPart(abc, runtime::TextLength(abc)), abc);
  // Positions count from 1: start 2 is the "B".
  EXPECT_EQ(runtime::MidPart(abc, 2, 1), Text("B"));
  EXPECT_EQ(runtime::MidPart(abc, 2, 9), Text("BC"));
  // A start just past the end is allowed and gives an empty text, unlike start 0, which is an
  // error below.
  EXPECT_EQ(runtime::MidPart(abc, 4, 1), Text(""));
  EXPECT_EQ(runtime::MidPart(Text("\\"), 2, 1), Text(""));
  EXPECT_EQ(runtime::MidPart(abc, 1, 0), Text(""));
  EXPECT_EQ(runtime::Blanks(0), Text(""));
  EXPECT_EQ(runtime::Blanks(3), Text("   "));
  EXPECT_EQ(runtime::Concat("AB", "C"), abc);

  const Text nuls = runtime::RepeatChar(64, 0);
  EXPECT_EQ(runtime::TextLength(nuls), 64);
  // A zero byte is an ordinary character, so the expected string is built with a length; a C
  // literal would end at its first zero.
  EXPECT_EQ(nuls.bytes(), std::string(64, '\0'));
  EXPECT_EQ(runtime::CharText(0).bytes(), std::string(1, '\0'));
  EXPECT_EQ(runtime::TextLength(runtime::Concat(nuls, runtime::CharText(0))), 65);
}

TEST(Text, EqualityIsExact) {
  EXPECT_TRUE(runtime::TextEquals("", ""));
  EXPECT_TRUE(runtime::TextEquals("OLD.ARC", "OLD.ARC"));
  EXPECT_FALSE(runtime::TextEquals("old.arc", "OLD.ARC"));
  EXPECT_FALSE(runtime::TextEquals("OLD", "OLD.ARC"));
  EXPECT_FALSE(runtime::TextEquals("OLD.ARC", "OLD"));
}

// Positions count from 1 and 0 means no match. In "ABCDEFGH.MDB" eight letters precede the dot,
// hence 9. A pattern longer than the text, as with ".A", is simply not found.
TEST(Text, FindTextGivesThePositionOfTheFirstMatch) {
  struct Case {
    const char* s;
    const char* pattern;
    int16_t position;
  };
  for (const Case& c : {Case{"OLD.ARC     ", ".ARC", 4}, Case{"ABCDEFGH.MDB", ".MD", 9},
                        Case{"X.MD1       ", ".MD", 2}, Case{"README.TXT  ", ".ARC", 0},
                        Case{"", ".ARC", 0}, Case{".A", ".ARC", 0}, Case{"A.ARC.ARC", ".ARC", 2}})
    EXPECT_EQ(runtime::FindText(c.s, c.pattern), c.position) << c.s << " / " << c.pattern;
}

TEST(Text, EdgesRaiseIllegalFunctionCall) {
  const Text abc = "ABC";
  // The longest text there may be; one more character must raise the error.
  const Text longest(std::string(32767, 'x'));
  const std::vector<std::pair<const char*, std::function<void()>>> edges = {
      {"LeftPart -1", [&] { runtime::LeftPart(abc, -1); }},
      {"RightPart -2", [&] { runtime::RightPart(abc, -2); }},
      {"MidPart count -1", [&] { runtime::MidPart(abc, 1, -1); }},
      {"MidPart start 0", [&] { runtime::MidPart(abc, 0, 1); }},
      {"Blanks -1", [&] { runtime::Blanks(-1); }},
      {"RepeatChar -1", [&] { runtime::RepeatChar(-1, 0); }},
      {"RepeatChar code 256", [&] { runtime::RepeatChar(1, 256); }},
      {"CharText -1", [&] { runtime::CharText(-1); }},
      {"CharText 256", [&] { runtime::CharText(256); }},
      {"Concat past 32767", [&] { runtime::Concat(longest, "y"); }},
      {"EnvValue empty", [&] { runtime::EnvValue(""); }},
      {"EnvValue blank", [&] { runtime::EnvValue("VO RT"); }},
      {"EnvValue equals", [&] { runtime::EnvValue("VORT="); }},
  };
  testing_support::TestMachineSetup setup;
  machine::Machine machine(setup.config);
  machine::MachineScope scope(machine);
  // Each edge must raise error 5, the illegal function call of the test's name.
  for (const auto& [name, edge] : edges) EXPECT_EQ(RunTimeErrorOf(edge), 5) << name;
  // The other side of the limit: 32766 + 1 = 32767 characters still fit, and 0 stands for no
  // error.
  EXPECT_EQ(RunTimeErrorOf([&] { runtime::Concat(runtime::LeftPart(longest, 32766), "y"); }), 0);
}

TEST(EnvValue, MatchesTheWholeNameExactlyAndTakesTheFirstEntry) {
  struct Case {
    std::vector<std::string> environment;
    const char* value;
  };
  // An entry with an empty value and a missing entry give the same empty text. Blanks around a
  // value are kept.
  const std::vector<Case> cases = {
      {{"PATH=/bin", "VORT=D:\\WORK"}, "D:\\WORK"},
      {{"VORTX=D:\\X"}, ""},
      {{"vort=D:\\X"}, ""},
      {{"VORT="}, ""},
      {{"VORT=C:\\ONE", "VORT=C:\\TWO"}, "C:\\ONE"},
      {{"VORT= a B "}, " a B "},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The environment is part of the configuration, so it is set before the machine is built, and
    // each case gets a machine of its own.
    testing_support::TestMachineSetup setup;
    setup.config.environment = c.environment;
    machine::Machine machine(setup.config);
    machine::MachineScope scope(machine);
    EXPECT_EQ(runtime::EnvValue("VORT"), Text(c.value)) << c.value;
  }
}

}  // namespace

#include "driver/command_words.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "machine/host/host_config.h"
#include "machine/services/start_refusal.h"
#include "tests/support/test_machine.h"

namespace {

struct WordsCase {
  std::string typed;  // the tail exactly as it follows the program name
  std::array<std::string, 3> words;
};

// Words 1 to 3 of the tail, read through the machine's program segment prefix.
std::vector<std::string> WordsOf(const std::vector<uint8_t>& tail) {
  testing_support::TestMachineSetup setup;
  setup.config.command_tail = tail;
  machine::Machine machine(setup.config);
  machine::MachineScope scope(machine);
  std::vector<std::string> words;
  for (int16_t n = 1; n <= 3; ++n) words.push_back(driver::CommandWord(n).bytes());
  return words;
}

TEST(CommandWord, WordsOfTheTailAsTyped) {
  const WordsCase cases[] = {
      {"", {"", "", ""}},
      {" *.arc", {"*.ARC", "", ""}},
      {"    *.ARC  d:\\dl\\*.zoo ", {"*.ARC", "D:\\DL\\*.ZOO", ""}},
      {" X", {"X", "", ""}},
      {" ABC", {"ABC", "", ""}},
      {" A B", {"A", "B", ""}},
      {" A\tB c", {"A\tB", "C", ""}},
      {" \xe4"
       "b\x80z",
       {"\xe4"
        "B\x80Z",
        "", ""}},
      {" one two three four", {"ONE", "TWO", "THREE"}},
      {std::string(" A\0B C", 6), {"A", "", ""}},
      {" A\rB C", {"A", "", ""}},
      // "/" separates directories as "\\" does, wherever it stands.
      {" sub/item.arc a:/dl/*.zoo /x", {"SUB\\ITEM.ARC", "A:\\DL\\*.ZOO", "\\X"}},
      {" ../*.ARC //a\\/b", {"..\\*.ARC", "\\\\A\\\\B", ""}},
  };
  for (const WordsCase& c : cases) {
    const std::vector<std::string> words = WordsOf(testing_support::ExactTail(c.typed));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(words[i], c.words[i]) << "tail \"" << c.typed << "\"";
  }
}

TEST(CommandWord, NoWordBelowOneAndNoneAfterTheLast) {
  testing_support::TestMachineSetup setup;
  setup.SetTail(" A B");
  machine::Machine machine(setup.config);
  machine::MachineScope scope(machine);
  for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{3}, int16_t{100}})
    EXPECT_EQ(driver::CommandWord(n).bytes(), "") << n;
}

TEST(CommandWord, TheLengthByteIsNotConsulted) {
  std::vector<uint8_t> tail = testing_support::ExactTail(" LOST.ARC");
  tail[0] = 2;
  EXPECT_EQ(WordsOf(tail)[0], "LOST.ARC");
}

// Words 1 to 3 of the command line that the host words make, read through the machine.
std::vector<std::string> WordsOfLine(const machine::CommandLine& line,
                                     std::vector<std::string> environment = {}) {
  testing_support::TestMachineSetup setup;
  setup.config.command_tail = line.tail;
  setup.config.environment = std::move(environment);
  if (line.cmdline_entry) setup.config.environment.push_back(*line.cmdline_entry);
  machine::Machine machine(setup.config);
  machine::MachineScope scope(machine);
  std::vector<std::string> words;
  for (int16_t n = 1; n <= 3; ++n) words.push_back(driver::CommandWord(n).bytes());
  return words;
}

TEST(CommandTail, BuiltFromArgumentsAsMsDosDoes) {
  EXPECT_EQ(machine::CommandLineFromWords({}).tail, (std::vector<uint8_t>{0, 0x0D}));
  EXPECT_EQ(machine::CommandLineFromWords({"*.arc", "b"}).tail,
            testing_support::ExactTail(" *.arc b"));
  // A blank and 125 characters fill the tail, without CMDLINE.
  const machine::CommandLine longest = machine::CommandLineFromWords({std::string(125, 'a')});
  ASSERT_EQ(longest.tail.size(), 128u);
  EXPECT_EQ(longest.tail[0], 126);
  EXPECT_EQ(longest.tail[127], 0x0D);
  EXPECT_FALSE(longest.cmdline_entry);
  EXPECT_EQ(WordsOfLine(longest)[0], std::string(125, 'A'));
  EXPECT_FALSE(machine::CommandLineFromWords(std::vector<std::string>(63, "a")).cmdline_entry);
}

// Beyond 126 bytes the tail holds the whole words that fit, its length byte is 7Fh, and
// CMDLINE holds the program's name and every word.
TEST(CommandTail, BeyondTheTailTheWordsGoInCmdline) {
  std::vector<std::string> words = {"first", std::string(120, 'b'), "third", "fourth"};
  const machine::CommandLine line = machine::CommandLineFromWords(words);
  EXPECT_EQ(line.cmdline_entry, "CMDLINE=VORT first " + std::string(120, 'b') + " third fourth");
  std::vector<uint8_t> tail = testing_support::ExactTail(" first");
  tail[0] = 0x7F;
  EXPECT_EQ(line.tail, tail);
  EXPECT_EQ(WordsOfLine(line), (std::vector<std::string>{"FIRST", std::string(120, 'B'), "THIRD"}));
  // One blank too many for the tail: 64 words of one letter.
  const machine::CommandLine many =
      machine::CommandLineFromWords(std::vector<std::string>(64, "a"));
  ASSERT_TRUE(many.cmdline_entry);
  EXPECT_EQ(many.tail.size(), 2u + 126u);
  EXPECT_EQ(many.tail[0], 0x7F);
  // Beyond what a DOS program reads of CMDLINE: refused, never cut.
  EXPECT_NO_THROW(machine::CommandLineFromWords({std::string(32762, 'a')}));
  EXPECT_THROW(machine::CommandLineFromWords({std::string(32763, 'a')}), machine::StartRefusal);
}

// CMDLINE counts only when the length byte is 7Fh; without it the tail is read as it is.
TEST(CommandWord, CmdlineCountsOnlyBehindTheLengthByte7Fh) {
  std::vector<uint8_t> tail = testing_support::ExactTail(" TAIL.ARC");
  const std::vector<std::string> cmdline = {"CMDLINE=VORT line.arc more.arc"};
  EXPECT_EQ(WordsOfLine({tail, {}}, cmdline)[0], "TAIL.ARC");
  tail[0] = 0x7F;
  EXPECT_EQ(WordsOfLine({tail, {}}, cmdline),
            (std::vector<std::string>{"LINE.ARC", "MORE.ARC", ""}));
  EXPECT_EQ(WordsOfLine({tail, {}})[0], "TAIL.ARC");
  EXPECT_EQ(WordsOfLine({tail, {}}, {"CMDLINE=VORT"})[0], "");
}

}  // namespace

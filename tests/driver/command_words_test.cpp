#include "driver/command_words.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "machine/host_config.h"
#include "machine/start_refusal.h"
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

TEST(CommandTail, BuiltFromArgumentsAsMsDosDoes) {
  EXPECT_EQ(machine::CommandTailFromArguments({}), (std::vector<uint8_t>{0, 0x0D}));
  EXPECT_EQ(machine::CommandTailFromArguments({"*.arc", "b"}),
            testing_support::ExactTail(" *.arc b"));
  // A blank and 125 characters fill the tail; one more is refused, never cut.
  const std::vector<uint8_t> longest = machine::CommandTailFromArguments({std::string(125, 'a')});
  ASSERT_EQ(longest.size(), 128u);
  EXPECT_EQ(longest[0], 126);
  EXPECT_EQ(longest[127], 0x0D);
  EXPECT_EQ(WordsOf(longest)[0], std::string(125, 'A'));
  EXPECT_THROW(machine::CommandTailFromArguments({std::string(126, 'a')}), machine::StartRefusal);
  EXPECT_NO_THROW(machine::CommandTailFromArguments(std::vector<std::string>(63, "a")));
  EXPECT_THROW(machine::CommandTailFromArguments(std::vector<std::string>(64, "a")),
               machine::StartRefusal);
}

}  // namespace

/*
 * Exercises directory searches: FindFirst starts one, FindNext moves it on, and the Found calls
 * read name, size, attribute, date and time of the entry found last. That entry is state shared
 * between the calls, so a Found call has to follow a search that gave 0. The tests also check that
 * this state is kept apart from the machine's disk transfer area, which other programs may set and
 * use between two calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "dos/dos.h"
#include "machine/machine.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::kDrivesAC;
using testing_support::TestMachine;

// A path text as callers hand it over: the text and a NUL.
std::string PathText(const char* text) { return std::string(text) + '\0'; }

// The current directory \DL holds one archive among other entries.
class FindTest : public ::testing::Test {
 protected:
  // The directory and the dot file both match *.ARC by name, so a plain search must leave them out
  // by attribute. The member t is complete before this body runs, although it is declared below
  // it.
  FindTest() {
    t.File("c/DL/OLD.ARC", "archive");
    t.File("c/DL/NOTES.TXT");
    t.File("c/DL/.hide.arc");
    t.Dir("c/DL/DIR.ARC");
    machine::Dos().ChangeDirectory("\\DL");
  }
  TestMachine t{kDrivesAC, "c"};
};

TEST_F(FindTest, TheOnlyArchiveIsFoundAndNothingElse) {
  int16_t result = -5;
  dos::FindFirst(PathText("*.ARC"), 0, result);
  EXPECT_EQ(result, 0);
  // 12 characters hold the longest 8.3 name with its dot. FoundName writes the 7 of OLD.ARC, and
  // the blanks behind them stay.
  std::string name(12, ' ');
  int16_t length = -5;
  dos::FoundName(name, length);
  EXPECT_EQ(name, "OLD.ARC     ");
  EXPECT_EQ(length, 7);
  int16_t size = 0;
  int32_t size_long = 0;
  dos::FoundSizeLong(size_long);
  EXPECT_EQ(size_long, 7);
  // The variable named size receives the attribute here; 0x20 is the archive bit.
  dos::FoundAttribute(size);
  EXPECT_EQ(size, 0x20);
  dos::FindNext(result);
  EXPECT_EQ(result, 18);  // neither the hidden file nor the directory
}

TEST_F(FindTest, WithDirectoriesAndHiddenFilesAskedFor) {
  int16_t result = -5;
  // 0x12 is hidden (0x02) plus directory (0x10). These bits add entries to the search rather than
  // restrict it, so the ordinary OLD.ARC is still found.
  dos::FindFirst(PathText("*.ARC"), 0x12, result);
  std::string names;
  for (; result == 0; dos::FindNext(result)) {
    std::string name(12, ' ');
    int16_t length = 0;
    dos::FoundName(name, length);
    names += name.substr(0, static_cast<size_t>(length)) + ";";
  }
  EXPECT_EQ(names, "DIR.ARC;HIDE~1.ARC;OLD.ARC;");
}

TEST_F(FindTest, NameTexts) {
  t.File("c/DL/ABCDEFGH.ARC");
  int16_t result = -5;
  dos::FindFirst(PathText("ABCDEFGH.ARC"), 0, result);
  ASSERT_EQ(result, 0);
  std::string name = "123456789012";
  int16_t length = 0;
  dos::FoundName(name, length);
  EXPECT_EQ(name, "ABCDEFGH.ARC");
  EXPECT_EQ(length, 12);
  // One character short of the 12 that ABCDEFGH.ARC needs: the length becomes -1 and the text is
  // left alone, not filled with a cut name.
  std::string short_text(11, '-');
  dos::FoundName(short_text, length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(short_text, std::string(11, '-'));
  // A longer text receives the name at its start and keeps the rest.
  std::string long_text(20, '-');
  dos::FoundName(long_text, length);
  EXPECT_EQ(long_text, "ABCDEFGH.ARC--------");
}

TEST_F(FindTest, AnEmptySpecificationSearchesNothing) {
  int16_t result = -5;
  dos::FindFirst(PathText("OLD.ARC"), 0, result);
  ASSERT_EQ(result, 0);
  // This variable shares its name with the namespace. dos::FindFirst still compiles because a name
  // before :: is looked up without regard to variables.
  machine::Machine& dos = machine::Dos();
  uint8_t* before = dos.GetDta();
  const std::array<uint8_t, 43> default_area = [&] {
    std::array<uint8_t, 43> bytes{};
    std::copy_n(before, bytes.size(), bytes.begin());
    return bytes;
  }();
  // A wholly empty text, without even the NUL, gives -1 before any search begins. The entry found
  // earlier stays readable, as FoundName shows below.
  dos::FindFirst(std::string(), 0, result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(dos.GetDta(), before);
  EXPECT_TRUE(std::equal(default_area.begin(), default_area.end(), before));
  std::string name(12, ' ');
  int16_t length = 0;
  dos::FoundName(name, length);
  EXPECT_EQ(name, "OLD.ARC     ");
}

TEST_F(FindTest, FailedSearches) {
  int16_t result = -5;
  // A missing directory or drive gives 3, while a directory that exists but holds no match gives
  // 18.
  dos::FindFirst(PathText("\\NOWHERE\\*.ARC"), 0, result);
  EXPECT_EQ(result, 3);
  dos::FindFirst(PathText("*.ZOO"), 0, result);
  EXPECT_EQ(result, 18);
  dos::FindFirst(PathText("Q:*.*"), 0, result);
  EXPECT_EQ(result, 3);
}

TEST_F(FindTest, SizesInTwoHalvesAndAsOneValue) {
  const struct {
    size_t size;
    int16_t low, high;
  } cases[] = {{65536, 0, 1}, {40000, -25536, 0}, {131071, -1, 1}};
  // The halves are signed 16-bit values: 40000 has low half 40000 - 65536 = -25536 and high half
  // 0, and 131071 is 0x1FFFF, so low is -1 and high is 1.
  for (const auto& c : cases) {
    t.SizedFile("c/DL/SIZED.BIN", c.size);
    int16_t result = -5;
    dos::FindFirst(PathText("SIZED.BIN"), 0, result);
    ASSERT_EQ(result, 0);
    int16_t low = 7, high = 7;
    int32_t size = 0;
    dos::FoundSize(low, high);
    dos::FoundSizeLong(size);
    EXPECT_EQ(low, c.low) << c.size;
    EXPECT_EQ(high, c.high) << c.size;
    EXPECT_EQ(size, static_cast<int32_t>(c.size));
  }
}

TEST_F(FindTest, DateAndTimeOfTheEntry) {
  // The odd second is lost, since the directory entry counts in steps of two: 59 reads back as 58.
  t.Stamp("c/DL/OLD.ARC", 1989, 2, 12, 14, 3, 59);
  int16_t result = -5;
  dos::FindFirst(PathText("OLD.ARC"), 0, result);
  ASSERT_EQ(result, 0);
  int16_t hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
  dos::FoundTime(hour, minute, second);
  dos::FoundDate(month, day, year);
  EXPECT_EQ(hour, 14);
  EXPECT_EQ(minute, 3);
  EXPECT_EQ(second, 58);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 12);
  EXPECT_EQ(year, 1989);
}

TEST_F(FindTest, TheTransferAddressIsTheSameBeforeAndAfterEveryCall) {
  machine::Machine& dos = machine::Dos();
  // The default transfer area is the command tail in the program segment prefix.
  uint8_t* const default_area = dos.GetDta();
  // A copy of the whole prefix, because a search that wrote its 43-byte record to the default area
  // would overwrite the command tail.
  const std::array<uint8_t, 256> psp = [&] {
    std::array<uint8_t, 256> bytes{};
    std::copy(dos.Psp().begin(), dos.Psp().end(), bytes.begin());
    return bytes;
  }();
  ASSERT_EQ(default_area, dos.Psp().data() + 0x80);
  int16_t result = -5;
  dos::FindFirst(PathText("*.*"), 0, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dos.GetDta(), default_area);
  dos::FindNext(result);
  EXPECT_EQ(dos.GetDta(), default_area);
  EXPECT_TRUE(std::equal(psp.begin(), psp.end(), dos.Psp().begin()));
  // The same must hold for an area the caller has set, even when the search fails: the address
  // stays and its bytes remain zero.
  std::array<uint8_t, 43> own{};
  dos.SetDta(own.data());
  dos::FindFirst(PathText("\\NOWHERE\\*.*"), 0, result);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(dos.GetDta(), own.data());
  EXPECT_EQ(own, (std::array<uint8_t, 43>{}));
}

TEST_F(FindTest, ASearchGoesOnAfterOtherProgramsUsedTheMachine) {
  t.File("c/DL/NEW.ARC");
  t.File("c/DL/ZAP.ARC");
  int16_t result = -5;
  dos::FindFirst(PathText("*.ARC"), 0, result);
  ASSERT_EQ(result, 0);
  // In between, an archiver deletes the next entry and searches with its own area.
  machine::Machine& dos = machine::Dos();
  // The other program's search gets its own 43-byte area, and the old address is put back before
  // FindNext. With OLD.ARC gone, the search started at NEW.ARC must go on to ZAP.ARC.
  std::array<uint8_t, 43> theirs{};
  uint8_t* const saved = dos.GetDta();
  dos.SetDta(theirs.data());
  ASSERT_EQ(dos.FindFirst("*.*", 0), 0);
  std::filesystem::remove(t.Host("c/DL/OLD.ARC"));
  dos.SetDta(saved);
  dos::FindNext(result);
  ASSERT_EQ(result, 0);
  std::string name(12, ' ');
  int16_t length = 0;
  dos::FoundName(name, length);
  EXPECT_EQ(name, "ZAP.ARC     ");
  dos::FindNext(result);
  EXPECT_EQ(result, 18);
}

}  // namespace

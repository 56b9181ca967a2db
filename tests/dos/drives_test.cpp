/*
 * Runs the drive and directory calls of dos:: against a machine whose drives A and C are backed by
 * a host directory tree. The tests create entries with t.File and t.Dir, change directories
 * through machine::Dos(), and then compare the output arguments or the host tree. The dos:: calls
 * take no machine argument, so each test constructs its TestMachine first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "machine/machine.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::kDrivesAC;
using testing_support::TestMachine;

// 64 bytes hold the longest path of 63 characters and its NUL. The call writes into the text in
// place, so the size must still be 64 afterwards.
std::string CurrentDir(int16_t& length) {
  std::string text(64, '\0');
  dos::GetCurrentDir(text, length);
  EXPECT_EQ(text.size(), 64u);
  return text;
}

TEST(GetDrive, WritesTheLetterOverTheFirstCharacter) {
  TestMachine t{kDrivesAC, "c"};
  std::string drive = "x:";
  dos::GetDrive(drive);
  EXPECT_EQ(drive, "C:");
}

TEST(SetDrive, EitherCaseSelectsTheDriveAndNoDriveChangesNothing) {
  TestMachine t{kDrivesAC, "c"};
  // The steps build on one another: "b:" and "Z:" name no drive here, so the expected letter is
  // the one the step before left.
  const struct {
    const char* letter;
    const char* current;
  } steps[] = {{"a:", "A:"}, {"C", "C:"}, {"A:", "A:"}, {"b:", "A:"}, {"c", "C:"}, {"Z:", "C:"}};
  for (const auto& step : steps) {
    dos::SetDrive(step.letter);
    std::string drive = "x:";
    dos::GetDrive(drive);
    EXPECT_EQ(drive, step.current) << step.letter;
  }
}

TEST(GetCurrentDir, RootSubdirectoryAndTheLongestPath) {
  TestMachine t{kDrivesAC, "c"};
  t.Dir("c/DL/OLD");
  // Six names of 8 with a backslash behind each make 54 characters, and ABCDE.FGH adds 9, which
  // gives 63.
  const std::string path63 =
      "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDE.FGH";
  std::string host = path63;
  std::replace(host.begin(), host.end(), '\\', '/');
  t.Dir("c/" + host);
  int16_t length = -1;
  std::string text = CurrentDir(length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text[0], '\0');
  ASSERT_EQ(machine::Dos().ChangeDirectory("\\DL\\OLD"), 0);
  text = CurrentDir(length);
  EXPECT_EQ(length, 6);
  // The path comes without a leading backslash. The explicit size of 7 takes the NUL into the
  // comparison, while the returned length of 6 leaves it out.
  EXPECT_EQ(text.substr(0, 7), std::string("DL\\OLD\0", 7));
  ASSERT_EQ(machine::Dos().ChangeDirectory(("\\" + path63).c_str()), 0);
  text = CurrentDir(length);
  EXPECT_EQ(length, 63);
  EXPECT_EQ(text.substr(0, 63), path63);
}

TEST(GetCurrentDir, LeavesTheBytesBehindTheNulAlone) {
  TestMachine t{kDrivesAC, "c"};
  t.Dir("c/DL");
  ASSERT_EQ(machine::Dos().ChangeDirectory("DL"), 0);
  std::string text(64, '#');
  int16_t length = -1;
  dos::GetCurrentDir(text, length);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(text, std::string("DL\0", 3) + std::string(61, '#'));
}

TEST(MakeAndRemoveDir, FailureFlags) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/FULL/X.TXT");
  t.Dir("a/WORK");
  // This sets the current directory of drive A and leaves C the current drive. NEWDIR and FULL
  // below are therefore made and removed on C, and A:\WORK cannot be removed because it is A's
  // current directory.
  ASSERT_EQ(machine::Dos().ChangeDirectory("A:\\WORK"), 0);
  const struct {
    bool make;
    std::string path;
    int16_t failed;
  } steps[] = {
      {true, "NEWDIR", 0},
      {true, "NEWDIR", 1},
      {false, "NEWDIR", 0},
      {false, "NEWDIR", 1},
      {false, "FULL", 1},
      {true, "FULL", 1},
      {true, "NO\\X", 1},
      {false, "A:\\WORK", 1},
      {true, "A:\\WORK\\TMP$DRU", 0},
      {false, "A:\\WORK\\TMP$DRU", 0},
  };
  // Order matters: the second make of NEWDIR fails because the first succeeded, and the second
  // remove fails for the same reason.
  for (const auto& step : steps) {
    int16_t failed = -1;
    const std::string path = step.path + '\0';
    if (step.make) {
      dos::MakeDir(path, failed);
    } else {
      dos::RemoveDir(path, failed);
    }
    EXPECT_EQ(failed, step.failed) << (step.make ? "make " : "remove ") << step.path;
  }
  EXPECT_FALSE(fs::exists(t.Host("c/NEWDIR")));
  EXPECT_TRUE(fs::exists(t.Host("c/FULL/X.TXT")));
  EXPECT_TRUE(fs::exists(t.Host("a/WORK")));
}

}  // namespace

namespace {

// The host path of an existing entry, as its drive maps it; none for what is not there.
TEST(HostPathOf, NamesTheHostFileOfADosPath) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/DL/old log.txt", "log");
  t.Dir("a/TEMP");
  const struct {
    const char* path;
    int16_t result;
    fs::path host;  // below the tree's root
  } cases[] = {
      {"C:\\DL\\OLDLOG~1.TXT", 0, "c/DL/old log.txt"},
      {"\\dl\\oldlog~1.txt", 0, "c/DL/old log.txt"},
      {"A:\\TEMP", 0, "a/TEMP"},
      {"C:\\DL\\NONE.LOG", 3, ""},
      {"C:\\NOPE\\X.LOG", 3, ""},
  };
  for (const auto& c : cases) {
    // The old content shows that a failure empties the text instead of leaving it alone.
    std::string host = "stale";
    int16_t result = -1;
    dos::HostPathOf(std::string(c.path) + '\0', host, result);
    EXPECT_EQ(result, c.result) << c.path;
    EXPECT_EQ(host, c.host.empty() ? "" : t.Host(c.host.string()).string()) << c.path;
  }
}

}  // namespace

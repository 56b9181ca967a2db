// The file services on real files: existence, deletion, renaming, dates and times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "machine/machine.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// A path text as the caller hands it over: the path and a NUL.
std::string PathText(std::string_view path) { return std::string(path) + '\0'; }

// Gives each test a fresh directory tree and a machine on it. Tests create files on the host
// through setup_.root, act through the dos:: functions, and check through dos_ or the host file
// system.
class FileServices : public ::testing::Test {
 protected:
  FileServices() : dos_(setup_.config), scope_(dos_) {}
  const fs::path& root() const { return setup_.root.path(); }
  // Takes away write permission on the host, so the file still opens for reading but can be
  // neither stamped nor deleted.
  fs::path ReadOnlyFile(std::string_view name) {
    const fs::path file = setup_.root.Write(name, "read only");
    chmod(file.c_str(), 0444);
    return file;
  }
  // The file's words as the machine sees them.
  std::pair<uint16_t, uint16_t> Words(std::string_view path) {
    // Reads the packed words straight from the machine, so the results of dos::SetFileDateTime are
    // checked without relying on dos::GetFileDate or dos::GetFileTime. Access mode 0 is reading,
    // which lets it work on read-only files too.
    uint16_t handle = 0, date = 0, time = 0;
    EXPECT_EQ(dos_.Open(PathText(path).c_str(), 0, handle), machine::dos_error::kNone);
    dos_.GetFileDateTime(handle, date, time);
    dos_.Close(handle);
    return {date, time};
  }

  // The order of these members matters: dos_ is built from setup_.config and scope_ from dos_, and
  // they are destroyed in reverse, so the scope ends before its machine and the machine before its
  // files.
  testing_support::TestMachineSetup setup_;
  machine::Machine dos_;
  machine::MachineScope scope_;
};

// Six separate variables for the calendar arguments, so a test can see exactly which of them a
// call changed.
struct Stamp {
  int16_t month, day, year, hour, minute, second;
};

TEST_F(FileServices, DateAndTimeReadFromOneFileGiveAnotherTheSameWords) {
  setup_.root.Write("OLD.ARC", "arc");
  setup_.root.Write("OLD.ZIP", "zip");
  int16_t month = 2, day = 12, year = 1989, hour = 14, minute = 3, second = 7;
  dos::SetFileDateTime(PathText("OLD.ARC"), month, day, year, hour, minute, second);
  Stamp read{0, 0, 0, 0, 0, 0};
  dos::GetFileDate(PathText("OLD.ARC"), read.month, read.day, read.year);
  dos::GetFileTime(PathText("OLD.ARC"), read.hour, read.minute, read.second);
  EXPECT_EQ(read.month, 2);
  EXPECT_EQ(read.day, 12);
  EXPECT_EQ(read.year, 1989);
  EXPECT_EQ(read.hour, 14);
  EXPECT_EQ(read.minute, 3);
  // Second 7 is stored as 7 / 2 = 3 and reads back as 6. Packing 6 gives 3 again, so copying the
  // stamp to the second file loses nothing more.
  EXPECT_EQ(read.second, 6);
  dos::SetFileDateTime(PathText("OLD.ZIP"), read.month, read.day, read.year, read.hour, read.minute,
                       read.second);
  EXPECT_EQ(Words("OLD.ZIP"), Words("OLD.ARC"));
  EXPECT_EQ(Words("OLD.ARC"), std::make_pair(uint16_t{0x124C}, uint16_t{0x7063}));
  EXPECT_EQ(ReadFile(root() / "OLD.ZIP"), "zip");
}

TEST_F(FileServices, SetFileDateTimeWritesNoArgumentOnSuccess) {
  setup_.root.Write("F.TXT", "");
  // The month is the one argument that can be written, with -1 on failure, so it has to be a
  // variable; the others may be constants.
  int16_t month = 7;
  const int16_t day = 4, year = 2001, hour = 9, minute = 8, second = 59;
  dos::SetFileDateTime(PathText("F.TXT"), month, day, year, hour, minute, second);
  EXPECT_EQ(month, 7);
  EXPECT_EQ(Words("F.TXT").second, (9 << 11) | (8 << 5) | 29);
}

TEST_F(FileServices, YearEightyNineIsNineteenEightyNine) {
  setup_.root.Write("A.TXT", "");
  setup_.root.Write("B.TXT", "");
  // The month is set anew for each file because a failed call would overwrite it. Both years must
  // pack as 1989 - 1980 = 9.
  for (auto [name, year] : {std::pair{"A.TXT", int16_t{89}}, std::pair{"B.TXT", int16_t{1989}}}) {
    int16_t month = 12;
    dos::SetFileDateTime(PathText(name), month, 31, year, 23, 59, 58);
  }
  EXPECT_EQ(Words("A.TXT"), Words("B.TXT"));
  EXPECT_EQ(Words("A.TXT").first, (9 << 9) | (12 << 5) | 31);
}

// A file that cannot be opened: the first calendar argument turns to -1, nothing else moves.
TEST_F(FileServices, UnopenableFilesGiveMinusOneInTheFirstArgumentAlone) {
  ReadOnlyFile("LOCKED.TXT");
  fs::create_directory(root() / "DIR");
  // Three ways to fail: no such file, no such directory, and a name that belongs to a directory.
  // LOCKED.TXT is left out here because reading its date would succeed.
  for (const char* name : {"MISSING.TXT", "NODIR\\X.TXT", "DIR"}) {
    // The values all differ and none is -1, so a write to the wrong argument would show.
    Stamp date{5, 6, 7, 8, 9, 10};
    dos::GetFileDate(PathText(name), date.month, date.day, date.year);
    EXPECT_EQ(date.month, -1) << name;
    EXPECT_EQ(date.day, 6);
    EXPECT_EQ(date.year, 7);
    dos::GetFileTime(PathText(name), date.hour, date.minute, date.second);
    EXPECT_EQ(date.hour, -1) << name;
    EXPECT_EQ(date.minute, 9);
    EXPECT_EQ(date.second, 10);
  }
  // Taken before the failed calls, to prove that the refused stamp left the file's own words as
  // they were.
  const auto locked_before = Words("LOCKED.TXT");
  for (const char* name : {"MISSING.TXT", "LOCKED.TXT", "DIR"}) {
    Stamp set{1, 2, 1999, 3, 4, 5};
    dos::SetFileDateTime(PathText(name), set.month, set.day, set.year, set.hour, set.minute,
                         set.second);
    EXPECT_EQ(set.month, -1) << name;
    EXPECT_EQ(set.day, 2);
    EXPECT_EQ(set.year, 1999);
    EXPECT_EQ(set.hour, 3);
    EXPECT_EQ(set.minute, 4);
    EXPECT_EQ(set.second, 5);
  }
  EXPECT_EQ(Words("LOCKED.TXT"), locked_before);
}

TEST_F(FileServices, ARelativePathIsReadInTheCurrentDirectory) {
  setup_.root.Write("SUB/IN.TXT", "");
  ASSERT_EQ(dos_.ChangeDirectory("SUB"), machine::dos_error::kNone);
  int16_t month = 1, exists = 0;
  // The lower-case name without a directory must reach SUB\IN.TXT. The full path at the end
  // confirms it, with the year field 2020 - 1980 = 40.
  dos::SetFileDateTime(PathText("in.txt"), month, 3, 2020, 1, 2, 4);
  EXPECT_EQ(month, 1);
  dos::FileExists(PathText("IN.TXT"), exists);
  EXPECT_EQ(exists, -1);
  EXPECT_EQ(Words("C:\\SUB\\IN.TXT").first, (40 << 9) | (1 << 5) | 3);
}

TEST_F(FileServices, FileExistsWhenItOpensForReading) {
  setup_.root.Write("THERE.TXT", "x");
  ReadOnlyFile("RO.TXT");
  fs::create_directory(root() / "DIR");
  // The answer is -1 for yes and 0 for no. A read-only file counts because reading is enough,
  // while a directory does not, and an unknown drive is a plain no rather than an error.
  const std::pair<const char*, int16_t> cases[] = {
      {"THERE.TXT", -1},  {"there.txt", -1},   {"RO.TXT", -1},        {"DIR", 0},
      {"MISSING.TXT", 0}, {"NODIR\\X.TXT", 0}, {"C:\\THERE.TXT", -1}, {"Q:\\THERE.TXT", 0},
  };
  for (const auto& [name, expected] : cases) {
    int16_t exists = 99;
    dos::FileExists(PathText(name), exists);
    EXPECT_EQ(exists, expected) << name;
  }
}

// As many first bytes as the text holds or the file has; nothing from what does not open.
TEST_F(FileServices, ReadFileStartReadsTheFirstBytesOverTheText) {
  // The size is given explicitly: 2 marker bytes and 20 characters make 22, well beyond the 8 that
  // the text below can hold.
  setup_.root.Write("LONG.ARC", std::string("\x1A\x02LONGER THAN THE TEXT", 22));
  setup_.root.Write("SHORT.MD", "MD");
  setup_.root.Write("EMPTY.ZOO", "");
  ReadOnlyFile("RO.TXT");
  fs::create_directory(root() / "DIR");
  struct Case {
    const char* name;
    int16_t result;
    int16_t count;
    std::string bytes;  // over the start of a text of 8 "-"
  };
  const Case cases[] = {
      {"LONG.ARC", 0, 8, std::string("\x1A\x02LONGER", 8)},
      {"short.md", 0, 2, "MD------"},
      {"EMPTY.ZOO", 0, 0, "--------"},
      {"RO.TXT", 0, 8, "read onl"},
      {"MISSING.TXT", 2, 0, "--------"},
      {"DIR", 5, 0, "--------"},
  };
  for (const Case& c : cases) {
    // The size of the text is the limit of the read, and it does not change. SHORT.MD fills 2 of
    // the 8 bytes and the other six dashes stay; on failure all eight stay and the count is 0.
    std::string text(8, '-');
    int16_t count = 99, result = 99;
    dos::ReadFileStart(PathText(c.name), text, count, result);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(text, c.bytes) << c.name;
  }
}

// Under MS-DOS 2 there is no sharing mode; from 3 on a file that another handle holds with
// deny write still opens for reading with deny none.
TEST_F(FileServices, FileExistsAsksForTheSharingModeOfItsVersion) {
  setup_.root.Write("HELD.TXT", "x");
  uint16_t held = 0;
  // The handle has to stay open during FileExists, since the sharing conflict exists only while
  // the file is held.
  ASSERT_EQ(dos_.Open("HELD.TXT", machine::open_mode::kDenyWrite, held), machine::dos_error::kNone);
  int16_t exists = 0;
  dos::FileExists(PathText("HELD.TXT"), exists);
  EXPECT_EQ(exists, -1);
  dos_.Close(held);
  // Denying reads to others makes the open fail, so FileExists answers 0 although the file is
  // there.
  ASSERT_EQ(dos_.Open("HELD.TXT", machine::open_mode::kDenyRead, held), machine::dos_error::kNone);
  dos::FileExists(PathText("HELD.TXT"), exists);
  EXPECT_EQ(exists, 0);
  dos_.Close(held);
}

TEST_F(FileServices, DeleteFileGivesTheMsDosErrorCode) {
  setup_.root.Write("GONE.TXT", "x");
  const fs::path locked = ReadOnlyFile("LOCKED.TXT");
  // GONE.TXT stands twice on purpose: the first pass deletes it and the second finds no file,
  // which is code 2. A missing directory gives 3 and a read-only file 5.
  const std::pair<const char*, int16_t> cases[] = {
      {"GONE.TXT", 0}, {"GONE.TXT", 2}, {"NODIR\\X.TXT", 3}, {"LOCKED.TXT", 5}};
  for (const auto& [name, expected] : cases) {
    int16_t result = 99;
    dos::DeleteFile(PathText(name), result);
    EXPECT_EQ(result, expected) << name;
  }
  EXPECT_FALSE(fs::exists(root() / "GONE.TXT"));
  EXPECT_EQ(ReadFile(locked), "read only");
}

TEST_F(FileServices, RenameFileGivesTheMsDosErrorCode) {
  setup_.root.Write("A.TXT", "a");
  setup_.root.Write("B.TXT", "b");
  int16_t result = 99;
  // A name already taken is refused with 5, and neither file is touched. The later rename of A.TXT
  // relies on that.
  dos::RenameFile(PathText("A.TXT"), PathText("B.TXT"), result);
  EXPECT_EQ(result, 5);
  dos::RenameFile(PathText("MISSING.TXT"), PathText("C.TXT"), result);
  EXPECT_EQ(result, 2);
  dos::RenameFile(PathText("A.TXT"), PathText("C.TXT"), result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(root() / "C.TXT"), "a");
  EXPECT_EQ(ReadFile(root() / "B.TXT"), "b");
  EXPECT_FALSE(fs::exists(root() / "A.TXT"));
}

TEST(FileServicesAcrossDrives, RenameFileBetweenDrivesGivesSeventeen) {
  testing_support::TestMachineSetup setup;
  // The fixture is not used because the drives must be in the configuration before the machine is
  // built. Code 17 means that the two names are not on the same device; nothing is copied instead,
  // so A.TXT stays on C.
  testing_support::TempDir other;
  setup.config.drives = {{'C', setup.root.path()}, {'D', other.path()}};
  setup.root.Write("A.TXT", "a");
  machine::Machine dos(setup.config);
  machine::MachineScope scope(dos);
  int16_t result = 0;
  dos::RenameFile(PathText("C:\\A.TXT"), PathText("D:\\A.TXT"), result);
  EXPECT_EQ(result, 17);
  EXPECT_TRUE(fs::exists(setup.root.path() / "A.TXT"));
}

}  // namespace

namespace {

// A file kept while commands run comes back where it was deleted; where a directory took
// its name it cannot, and the reason comes back as a text over the caller's.
TEST_F(FileServices, AKeptFileComesBackOrSaysWhyItCannot) {
  setup_.root.Write("OLD.ZIP", "older");
  int16_t keep = -1, result = -1;
  dos::KeepFile(PathText("OLD.ZIP"), keep, result);
  ASSERT_EQ(result, 0);
  // The file is removed on the host, behind the machine's back, as a command run in between might
  // do.
  fs::remove(root() / "OLD.ZIP");
  std::string why(128, '\0');
  int16_t length = -1;
  dos::PutBackKeptFile(keep, why, length, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ReadFile(root() / "OLD.ZIP"), "older");
  // The handle is released after the put-back, whether that succeeded or failed. The file is on
  // the disk again at this point, and the second half starts from it.
  dos::ReleaseKeptFile(keep);

  dos::KeepFile(PathText("OLD.ZIP"), keep, result);
  ASSERT_EQ(result, 0);
  fs::remove(root() / "OLD.ZIP");
  fs::create_directory(root() / "OLD.ZIP");
  dos::PutBackKeptFile(keep, why, length, result);
  EXPECT_EQ(result, 5);
  // Just the first length characters are the reason; the text keeps its 128 bytes, so the rest
  // must be cut off before comparing.
  EXPECT_EQ(why.substr(0, static_cast<size_t>(length)), "is a directory");
  EXPECT_EQ(why.size(), 128u);
  dos::ReleaseKeptFile(keep);

  dos::KeepFile(PathText("NODIR\\NONE.ZIP"), keep, result);
  EXPECT_EQ(result, 3);
}

}  // namespace

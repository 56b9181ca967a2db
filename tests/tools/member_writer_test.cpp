/*
 * Writes members into temporary directories through tools::MemberWriter and checks what lands on
 * the host's disk. Each member goes through Begin, Write and End in that order: Begin may refuse
 * it, in which case nothing more is called for it, and End decides whether the written file stays.
 * Problems gather in the writer across its members, so a test that writes several with one writer
 * counts them together. The tests look at the directory itself as well as at return values, since
 * a file in a wrong place would not show in those.
 */
#include "tools/archivers/member_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

archive::MemberInfo Member(std::string name, std::string directory, uint64_t size) {
  archive::MemberInfo info;
  info.name = std::move(name);
  info.directory = std::move(directory);
  info.original_size = size;
  // A DOS date counts years from 1980 in bits 9 and up, with the month in bits 5 to 8 and the day
  // in the low five: 9 gives 1989.
  info.dos_date = (9 << 9) | (2 << 5) | 12;   // 1989-02-12
  // A DOS time holds seconds in units of two, so the 3 in the low five bits means 6 seconds.
  info.dos_time = (14 << 11) | (3 << 5) | 3;  // 14:03:06
  return info;
}

// Gives only what Begin answers. A member that fails later, such as one with too much data, still
// gives true, and the caller has to look at problems() and the directory.
bool WriteMember(tools::MemberWriter& writer, const archive::MemberInfo& info,
                 const std::string& bytes) {
  if (!writer.Begin(info)) return false;
  writer.Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  writer.End(true, "");
  return true;
}

// Every name an archive may hold lands below the target, or nowhere.
TEST(MemberWriter, NamesNeverLeadOutOfTheTarget) {
  struct Case {
    const char* name;
    const char* directory;
    const char* lands;  // below the target; empty: refused
  };
  // A ".." is dropped and does not take back the component before it: "a/../../b" becomes A/B. A
  // leading slash or drive goes too, so "C:\\DOS" becomes DOS. What leaves no file name, as ".."
  // or "sub/" does, is refused.
  const Case cases[] = {
      {"license", "..", "LICENSE"},
      {"../up.txt", "", "UP.TXT"},
      {"x.txt", "/etc", "ETC/X.TXT"},
      {"y.txt", "C:\\DOS", "DOS/Y.TXT"},
      {"z.txt", "a/../../b", "A/B/Z.TXT"},
      {"C:Q.TXT", "", "Q.TXT"},
      {"..", "", ""},
      {"sub/", "", ""},
      {"dancing to chips.mod", "", "dancing to chips.mod"},
  };
  for (const Case& c : cases) {
    TempDir outer;
    const fs::path target = outer.path() / "target";
    fs::create_directory(target);
    tools::MemberWriter writer(target);
    const bool begun = WriteMember(writer, Member(c.name, c.directory, 3), "abc");
    EXPECT_EQ(begun, c.lands[0] != '\0') << c.name;
    if (begun) {
      EXPECT_EQ(ReadFile(target / c.lands), "abc") << c.name;
    }
    // The target lies one level down in a directory of its own, so a file that went up by one ".."
    // would make this count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), {}), 1) << c.name;
  }
}

// A member is written under the archive's name for it: a name that is a valid 8.3 name
// when raised to upper case in upper case, as a DOS program creates it; any other one (long,
// with blanks, a dot file, a device's name) as the archive holds it.
TEST(MemberWriter, MembersAreWrittenUnderTheArchivesNames) {
  struct Case {
    const char* name;
    const char* directory;
    const char* lands;
  };
  const Case cases[] = {
      {"readme", "", "README"},
      {"Read.Me", "", "READ.ME"},
      {"baud can download you.txt", "", "baud can download you.txt"},
      {"dancing to chips.mod", "", "dancing to chips.mod"},
      {".profile", "", ".profile"},
      {"longername.txt", "", "longername.txt"},
      {"a.text", "", "a.text"},
      {"con", "", "con"},
      {"notes.txt", "docs", "DOCS/NOTES.TXT"},
      {"notes.txt", "my docs", "my docs/NOTES.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    tools::MemberWriter writer(target.path());
    ASSERT_TRUE(WriteMember(writer, Member(c.name, c.directory, 3), "abc"));
    EXPECT_TRUE(writer.problems().empty());
    EXPECT_EQ(ReadFile(target.path() / c.lands), "abc");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(target.path()))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), target.path()));
    // The names are listed from the directory because opening a file by name would also succeed in
    // the wrong case on a host file system that ignores case. The list also shows that nothing
    // else was written.
    EXPECT_EQ(names, std::vector<std::string>{c.lands});
  }
}

TEST(MemberWriter, AFileThatIsThereIsNeverReplaced) {
  TempDir target;
  target.Write("LICENSE", "first");
  tools::MemberWriter writer(target.path());
  // Begin itself refuses here, so no byte of "second" is ever handed to the writer.
  EXPECT_FALSE(WriteMember(writer, Member("LICENSE", "", 6), "second"));
  EXPECT_EQ(ReadFile(target.path() / "LICENSE"), "first");
  ASSERT_EQ(writer.problems().size(), 1u);
  EXPECT_EQ(writer.problems()[0], "LICENSE: a file of that name is already in the directory");
}

TEST(MemberWriter, AMemberPastItsStatedSizeOrFailedIsNotKept) {
  TempDir target;
  tools::MemberWriter writer(target.path());
  // The stated size is 2 and three bytes come. Begin cannot know that yet and accepts; the excess
  // shows only once the data is written, and the file is gone after End.
  EXPECT_TRUE(WriteMember(writer, Member("BIG", "", 2), "abc"));
  EXPECT_FALSE(fs::exists(target.path() / "BIG"));
  EXPECT_EQ(writer.problems(), std::vector<std::string>{"BIG: more data than the archive states"});

  ASSERT_TRUE(writer.Begin(Member("BAD", "", 3)));
  writer.Write({reinterpret_cast<const uint8_t*>("ab"), 2});
  writer.End(false, "bad CRC");
  EXPECT_FALSE(fs::exists(target.path() / "BAD"));
  // The one problem is still that of BIG, from the same writer.
  EXPECT_EQ(writer.problems().size(), 1u);  // the reader reports its own failures
}

TEST(MemberWriter, AMemberKeepsItsDateAndTime) {
  TempDir target;
  tools::MemberWriter writer(target.path());
  ASSERT_TRUE(WriteMember(writer, Member("OLD.TXT", "", 3), "abc"));
  const auto written = fs::last_write_time(target.path() / "OLD.TXT");
  const std::time_t when =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  // The archive's time has no zone and is taken as local time, so it must be read back with
  // localtime_r; a reading in UTC would differ by the host's offset.
  std::tm local{};
  localtime_r(&when, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 89 and 1 are February 1989.
  EXPECT_EQ(local.tm_year, 89);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 12);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 3);
  EXPECT_EQ(local.tm_sec, 6);
}

TEST(MemberWriter, ALinkInTheTargetIsNotFollowed) {
  TempDir outer;
  const fs::path target = outer.path() / "target";
  fs::create_directories(outer.path() / "elsewhere");
  fs::create_directory(target);
  fs::create_directory_symlink(outer.path() / "elsewhere", target / "SUB");
  // This link dangles, as elsewhere/FILE does not exist. A check that follows links would find
  // nothing there, and creating the file through the link would make it outside the target.
  fs::create_symlink(outer.path() / "elsewhere" / "FILE", target / "FILE");
  tools::MemberWriter writer(target);
  EXPECT_FALSE(WriteMember(writer, Member("X.TXT", "SUB", 3), "abc"));
  EXPECT_FALSE(WriteMember(writer, Member("FILE", "", 3), "abc"));
  EXPECT_TRUE(fs::is_empty(outer.path() / "elsewhere"));
}

}  // namespace

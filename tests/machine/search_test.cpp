/*
 * Checks the machine's directory searches: which names a pattern and an attribute mask deliver, in
 * what order, and which bytes each hit leaves in the transfer area. Each test builds a host tree,
 * points the machine at a 43-byte area with SetDta, steps with FindFirst and FindNext, and decodes
 * the area by raw offsets. FindNext goes on with the search that the current area holds, so tests
 * that run several searches switch areas before they step. The later tests change the host
 * directory, copy the area or abandon other searches between steps, to show that a running search
 * keeps its place.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos_error = machine::dos_error;
using testing_support::kDrivesAC;
using testing_support::TestMachine;

using Area = std::array<uint8_t, 43>;

// The name starts at offset 30 and ends at a zero byte; the 13 bytes left there fit an 8.3 name
// (12 characters) and its terminator.
std::string NameIn(const Area& area) { return reinterpret_cast<const char*>(area.data() + 30); }

// Every name that a search delivers, in order.
std::vector<std::string> Names(const char* spec, uint16_t mask) {
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  std::vector<std::string> names;
  // Any error ends the loop, so a bad path and a pattern without a match both give an empty list
  // here; the Failures test tells them apart.
  for (auto result = dos.FindFirst(spec, mask); result == 0; result = dos.FindNext())
    names.push_back(NameIn(area));
  return names;
}

// A download directory with a mix of entries.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    // Names that do not fit 8.3 are here on purpose: the tests expect them back as DANCIN~1.MOD
    // and HIDDEN~1, and notes.txt in upper case.
    for (const char* name : {"OLD.ARC", "NEW.ARC", "A.ARC", "AB.ARC", "ABCDEFGH.ARC", "README",
                             "notes.txt", "dancing to chips.mod", "RO.ARC", ".hidden"})
      t.File(std::string("c/DL/") + name, "x");
    t.Dir("c/DL/SUB");
    t.MakeReadOnly("c/DL/RO.ARC");
  }
  TestMachine t{kDrivesAC, "c"};
};

TEST_F(SearchTest, WildcardsAndMasks) {
  using List = std::vector<std::string>;
  // The lists are compared in order, so these stand sorted by short name. The hidden file and SUB
  // are absent because a mask of 0 asks for neither.
  const List ordinary = {"A.ARC",     "AB.ARC",  "ABCDEFGH.ARC", "DANCIN~1.MOD", "NEW.ARC",
                         "NOTES.TXT", "OLD.ARC", "README",       "RO.ARC"};
  List with_directories = {".", ".."};
  with_directories.insert(with_directories.end(), ordinary.begin(), ordinary.end());
  with_directories.push_back("SUB");
  List with_hidden = ordinary;
  // Index 4 lies between DANCIN~1.MOD and NEW.ARC, where HIDDEN~1 sorts.
  with_hidden.insert(with_hidden.begin() + 4, "HIDDEN~1");
  const struct {
    const char* spec;
    uint16_t mask;
    List names;
  } cases[] = {
      {"C:\\DL\\*.*", 0, ordinary},
      {"\\DL\\*.ARC", 0, {"A.ARC", "AB.ARC", "ABCDEFGH.ARC", "NEW.ARC", "OLD.ARC", "RO.ARC"}},
      {"\\DL\\?.ARC", 0, {"A.ARC"}},
      {"\\DL\\??.ARC", 0, {"A.ARC", "AB.ARC", "RO.ARC"}},
      {"\\DL\\A*.*", 0, {"A.ARC", "AB.ARC", "ABCDEFGH.ARC"}},
      {"\\DL\\*", 0, {"README"}},
      {"\\DL\\*.", 0, {"README"}},
      {"\\dl\\notes.TXT", 0, {"NOTES.TXT"}},
      {"/DL/DANCIN~1.MOD", 0, {"DANCIN~1.MOD"}},
      {"\\DL\\*.*", 0x10, with_directories},
      {"\\DL\\*.*", 0x02, with_hidden},
      {"\\DL\\S*.*", 0, {}},
      {"\\DL\\S*.*", 0x10, {"SUB"}},
      {"\\DL\\SUB", 0, {}},
      {"\\DL\\SUB", 0x10, {"SUB"}},
      {"\\DL\\NONE.ARC", 0, {}},
      {"\\*.*", 0x10, {"DL"}},  // no "." and ".." in the root
      {"C:*.*", 0x10, {"DL"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.spec, c.mask), c.names) << c.spec;
}

TEST_F(SearchTest, Attributes) {
  // The bits are 0x01 read-only, 0x02 hidden, 0x10 directory and 0x20 archive, so HIDDEN~1 has
  // 0x20 | 0x02 = 0x22.
  const std::map<std::string, uint8_t> expected = {
      {"OLD.ARC", 0x20}, {"RO.ARC", 0x01}, {"SUB", 0x10}, {"HIDDEN~1", 0x22}, {"..", 0x10}};
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  std::map<std::string, uint8_t> got;
  // Mask 0x16 asks for hidden (0x02), system (0x04) and directory (0x10) entries at once. Other
  // names are passed over, but an expected one that never comes leaves the map short and fails the
  // comparison.
  for (auto result = dos.FindFirst("\\DL\\*.*", 0x16); result == 0; result = dos.FindNext())
    if (expected.count(NameIn(area))) got[NameIn(area)] = area[21];
  EXPECT_EQ(got, expected);
}

TEST_F(SearchTest, Failures) {
  // An existing directory without a match means no more files. A directory that does not exist, a
  // file used as one, or a spec that ends in a backslash is a path error.
  const struct {
    const char* spec;
    machine::ErrorCode error;
  } cases[] = {
      {"\\NOWHERE\\*.*", dos_error::kPathNotFound},
      {"\\DL\\*.XYZ", dos_error::kNoMoreFiles},
      {"B:*.*", dos_error::kPathNotFound},
      {"\\DL\\", dos_error::kPathNotFound},
      {"\\DL\\OLD.ARC\\*.*", dos_error::kPathNotFound},
  };
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  // The specs share one area, so the single comparison after the loop covers all these failures.
  for (const auto& c : cases) EXPECT_EQ(dos.FindFirst(c.spec, 0), c.error) << c.spec;
  EXPECT_EQ(area, Area{});                             // a failed search writes nothing
  EXPECT_EQ(dos.FindNext(), dos_error::kNoMoreFiles);  // no search in this area
}

// A link shows as what it leads to within the drive; a link to a directory, out of the drive
// or to nothing shows as an empty file and is never followed.
TEST(Search, LinksShowAsWhatTheyLeadToWithinTheDriveOnly) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/FILE.TXT", "12345");
  t.Dir("c/SUB");
  // Seven bytes outside the C: directory: a link that was followed out of the drive would show
  // size 7 instead of 0.
  t.File("a/OUT.TXT", "1234567");
  fs::create_symlink(t.Host("c/FILE.TXT"), t.Host("c/INFILE.LNK"));
  fs::create_directory_symlink(t.Host("c/SUB"), t.Host("c/INDIR.LNK"));
  fs::create_symlink(t.Host("a/OUT.TXT"), t.Host("c/OUTFILE.LNK"));
  fs::create_symlink(t.Host("c/NOWHERE"), t.Host("c/NOWHERE.LNK"));
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  std::map<std::string, std::pair<int, uint32_t>> got;  // attributes, size
  // The mask lets directories through, so a followed INDIR.LNK would show as 0x10 and not 0x20.
  // The size is little-endian in bytes 26 to 29.
  for (auto result = dos.FindFirst("*.*", 0x10); result == 0; result = dos.FindNext())
    got[NameIn(area)] = {area[21], area[26] | area[27] << 8 | area[28] << 16 | area[29] << 24};
  const std::map<std::string, std::pair<int, uint32_t>> expected = {
      {"FILE.TXT", {0x20, 5}},    {"INFILE.LNK", {0x20, 5}},  {"INDIR.LNK", {0x20, 0}},
      {"OUTFILE.LNK", {0x20, 0}}, {"NOWHERE.LNK", {0x20, 0}}, {"SUB", {0x10, 0}}};
  EXPECT_EQ(got, expected);
}

TEST(Search, TheTransferAreaHoldsTheEntryFieldByField) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/OLD.ARC", "archive");
  t.Stamp("c/OLD.ARC", 1989, 2, 12, 14, 3, 7);
  t.File("c/ANCIENT.ARC");
  t.Stamp("c/ANCIENT.ARC", 1975, 6, 1, 12, 0, 0);
  machine::Machine& dos = machine::Dos();
  Area area{};
  // With a fill other than zero, the zeros expected after the name must have been written by the
  // search.
  area.fill(0xEE);
  dos.SetDta(area.data());
  ASSERT_EQ(dos.FindFirst("OLD.ARC", 0), dos_error::kNone);
  // Bytes 21 to 42: attribute, time, date, size, name. The time 14:03:07 is 14 << 11 | 3 << 5 | 7
  // / 2 = 0x7063, which loses the odd second; the date is (1989 - 1980) << 9 | 2 << 5 | 12 =
  // 0x124C. Both are stored low byte first.
  const std::array<uint8_t, 22> entry = {0x20, 0x63, 0x70, 0x4C, 0x12, 0x07, 0x00, 0x00,
                                         0x00, 'O',  'L',  'D',  '.',  'A',  'R',  'C',
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), area.begin() + 21));
  EXPECT_EQ(dos.FindNext(), dos_error::kNoMoreFiles);
  ASSERT_EQ(dos.FindFirst("ANCIENT.ARC", 0), dos_error::kNone);
  EXPECT_EQ(area[22] | area[23] << 8, 0x0000);  // 00:00:00
  // The year field counts from 1980, so the 1975 stamp is raised to the earliest date: 0 << 9 | 1
  // << 5 | 1 = 0x21.
  EXPECT_EQ(area[24] | area[25] << 8, 0x0021);  // 1 January 1980
  // 65536 is 00 00 01 00 in the area, so a size cut to 16 bits would read as 0.
  t.SizedFile("c/BIG.ARC", 65536);
  ASSERT_EQ(dos.FindFirst("BIG.ARC", 0), dos_error::kNone);
  EXPECT_EQ(area[26] | area[27] << 8 | area[28] << 16 | area[29] << 24, 65536);
}

TEST(Search, GoesOnWhenTheDirectoryChangesBetweenSteps) {
  TestMachine t{kDrivesAC, "c"};
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"})
    t.File(std::string("c/") + name);
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  ASSERT_EQ(dos.FindFirst("*.TXT", 0), dos_error::kNone);
  std::vector<std::string> names = {NameIn(area)};
  // Another program runs: it deletes an entry not yet delivered, makes new ones, and
  // searches with the same transfer area's neighbour.
  fs::remove(t.Host("c/C.TXT"));
  t.File("c/BB.TXT");
  t.File("c/F.TXT");
  Area other{};
  // The machine has one current area, so the second search gets its own, and the first one's must
  // be set again before its next step.
  dos.SetDta(other.data());
  ASSERT_EQ(dos.FindFirst("*.*", 0), dos_error::kNone);
  dos.SetDta(area.data());
  while (dos.FindNext() == dos_error::kNone) names.push_back(NameIn(area));
  std::vector<std::string> originals;
  // Entries made during the search may or may not appear, so they are left out of the ordered
  // check. The set comparison below still requires that no name, old or new, comes twice.
  for (const std::string& name : names)
    if (name != "BB.TXT" && name != "F.TXT") originals.push_back(name);
  EXPECT_EQ(originals, (std::vector<std::string>{"A.TXT", "B.TXT", "D.TXT", "E.TXT"}));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// The directory searched is moved away between steps and another takes its path: no step
// shows an entry of the other as one of the directory listed.
TEST(Search, ShowsNothingOfADirectoryThatTookTheSearchedOnesPath) {
  TestMachine t{kDrivesAC, "c"};
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) t.File(std::string("c/SUB/") + name);
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  ASSERT_EQ(dos.FindFirst("\\SUB\\*.TXT", 0), dos_error::kNone);
  EXPECT_EQ(NameIn(area), "A.TXT");
  fs::rename(t.Host("c/SUB"), t.Host("c/OLD"));
  // The new files hold 5 bytes and the moved ones none, so the size tells which directory an entry
  // came from.
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
    t.File(std::string("c/SUB/") + name, "other");
  // The search may end early or go on with the moved directory; both pass.
  while (dos.FindNext() == dos_error::kNone) {
    EXPECT_EQ(area[26] | area[27] << 8, 0) << NameIn(area) << " is of the other directory";
  }
}

TEST(Search, TheStateTravelsWithTheTransferArea) {
  TestMachine t{kDrivesAC, "c"};
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) t.File(std::string("c/") + name);
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  ASSERT_EQ(dos.FindFirst("*.TXT", 0), dos_error::kNone);
  // The copy is taken after A.TXT, so both areas must deliver B.TXT and then C.TXT, each
  // unaffected by the other's steps.
  Area copy = area;
  ASSERT_EQ(dos.FindNext(), dos_error::kNone);
  EXPECT_EQ(NameIn(area), "B.TXT");
  dos.SetDta(copy.data());
  ASSERT_EQ(dos.FindNext(), dos_error::kNone);
  EXPECT_EQ(NameIn(copy), "B.TXT");
  ASSERT_EQ(dos.FindNext(), dos_error::kNone);
  EXPECT_EQ(NameIn(copy), "C.TXT");
  dos.SetDta(area.data());
  ASSERT_EQ(dos.FindNext(), dos_error::kNone);
  EXPECT_EQ(NameIn(area), "C.TXT");
  EXPECT_EQ(dos.FindNext(), dos_error::kNoMoreFiles);
}

}  // namespace

namespace {

TEST(Search, ASearchInUseOutlivesManyOthersLeftOpen) {
  TestMachine t{kDrivesAC, "c"};
  std::vector<std::string> files;
  // Three digits throughout, F100 to F199, make name order the same as creation order, so the
  // result can be compared with this list directly.
  for (int i = 0; i < 100; ++i) files.push_back("F" + std::to_string(100 + i) + ".TXT");
  for (const std::string& name : files) t.File("c/" + name);
  machine::Machine& dos = machine::Dos();
  Area area{};
  dos.SetDta(area.data());
  ASSERT_EQ(dos.FindFirst("*.TXT", 0), dos_error::kNone);
  std::vector<std::string> names = {NameIn(area)};
  // Each step follows one more abandoned search: 99 steps that deliver and a last one that fails,
  // 100 abandoned searches in all.
  while (true) {
    Area other{};  // between two steps, a search that is never finished
    dos.SetDta(other.data());
    ASSERT_EQ(dos.FindFirst("*.*", 0), dos_error::kNone);
    // This also takes the machine's pointer off the inner area before that goes out of scope.
    dos.SetDta(area.data());
    if (dos.FindNext() != dos_error::kNone) break;
    names.push_back(NameIn(area));
  }
  EXPECT_EQ(names, files);
}

}  // namespace

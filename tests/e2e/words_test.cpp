// Words as a Linux user types them: "/" in paths, relative directories with ZOO archives, and
// more words than a DOS command line holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Closing;
using e2e::kBanner;
using e2e::Progress;
using e2e::Shelf;
using testing_support::MakeArc;
using testing_support::ReadFile;
using testing_support::TreeOf;
using testing_support::Unzipped;

const fs::path kFixtures = VORT_FIXTURES;

// C:\DL\ITEM.ARC and C:\DL\SUB\ITEM.ARC hold other members: every word that names the one in
// SUB converts that one alone.
TEST(Words, SlashesSeparateDirectoriesAsBackslashesDo) {
  const testing_support::Members outer = {{"OUTER.TXT", "the one in DL"}};
  const testing_support::Members inner = {{"INNER.TXT", "the one in DL\\SUB"}};
  for (const char* word : {"sub/ITEM.ARC", "SUB/*.ARC", "sub/item.arc", "./sub/ITEM.ARC",
                           "/DL/SUB/ITEM.ARC", "C:/DL/SUB/*.*", "../DL/SUB/ITEM.ARC",
                           "C:sub/ITEM.ARC", "sub\\ITEM.ARC", "/dl\\sub/*.ARC"}) {
    SCOPED_TRACE(word);
    Shelf shelf;
    MakeArc(shelf.dl() / "ITEM.ARC", outer);
    MakeArc(shelf.dl() / "SUB" / "ITEM.ARC", inner);
    const std::string kept = ReadFile(shelf.dl() / "ITEM.ARC");
    const auto result = shelf.Vort({word});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kBanner + Progress("ITEM.ARC") + "Done.\r\n" + Closing(1));
    EXPECT_EQ(Unzipped(shelf.dl() / "SUB" / "ITEM.ZIP"),
              (std::map<std::string, std::string>(inner.begin(), inner.end())));
    EXPECT_FALSE(fs::exists(shelf.dl() / "SUB" / "ITEM.ARC"));
    EXPECT_EQ(ReadFile(shelf.dl() / "ITEM.ARC"), kept);
    EXPECT_FALSE(fs::exists(shelf.dl() / "ITEM.ZIP"));
  }
}

// The ZOO step runs in the work subdirectory; a word with a relative directory still finds
// its archives there, on the work directory's drive and on another.
TEST(Words, RelativeWordsConvertZooArchives) {
  struct Case {
    const char* word;
    const char* vort;
  };
  const Case cases[] = {
      {"OLD\\*.ZOO", "C:\\TEMP"},   {"old/sample.zoo", "C:\\TEMP"}, {"C:OLD\\*.*", "C:\\TEMP"},
      {"..\\DL\\OLD\\*.ZOO", "\\"}, {"OLD\\..\\OLD\\*.ZOO", ""},    {"OLD\\*.ZOO", "D:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " with VORT=" + c.vort);
    Shelf shelf;
    testing_support::TempDir d;
    fs::create_directories(shelf.dl() / "OLD");
    fs::copy_file(kFixtures / "ZOO" / "SAMPLE.ZOO", shelf.dl() / "OLD" / "SAMPLE.ZOO");
    const auto result = shelf.Vort(
        {c.word}, {{"VORT", c.vort},
                   {"DOS_DRIVES", "C=" + shelf.root().string() + ";D=" + d.path().string()}});
    EXPECT_EQ(result.out, kBanner + Progress("SAMPLE.ZOO") + "Done.\r\n" + Closing(1));
    const auto members = Unzipped(shelf.dl() / "OLD" / "SAMPLE.ZIP");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.begin()->second.size(), 7972u);
    EXPECT_FALSE(fs::exists(shelf.dl() / "OLD" / "SAMPLE.ZOO"));
  }
}

// D: holds the work directory and the archives, and D:'s current directory is its root: the
// ZOO step moves D: into the work subdirectory and back, so that the zip step, CHKZIP and the
// next word find D:OLD where it was.
TEST(Words, ARelativeWordOnTheWorkDirectorysOtherDriveConvertsZooArchives) {
  Shelf shelf;
  testing_support::TempDir d;
  fs::create_directories(d.path() / "OLD");
  fs::create_directories(d.path() / "WORK");
  fs::copy_file(kFixtures / "ZOO" / "SAMPLE.ZOO", d.path() / "OLD" / "SAMPLE.ZOO");
  const testing_support::Members members = {{"NEXT.TXT", "the next word's"}};
  MakeArc(d.path() / "OLD" / "NEXT.ARC", members);
  const auto result =
      shelf.Vort({"D:OLD\\*.ZOO", "D:OLD\\*.ARC"},
                 {{"VORT", "D:\\WORK"},
                  {"DOS_DRIVES", "C=" + shelf.root().string() + ";D=" + d.path().string()}});
  EXPECT_EQ(result.out, kBanner + Progress("SAMPLE.ZOO") + "Done.\r\n" + Progress("NEXT.ARC") +
                            "Done.\r\n" + Closing(2));
  EXPECT_EQ(result.err, "");
  const auto zoo_members = Unzipped(d.path() / "OLD" / "SAMPLE.ZIP");
  ASSERT_EQ(zoo_members.size(), 1u);
  EXPECT_EQ(zoo_members.begin()->second.size(), 7972u);
  EXPECT_EQ(Unzipped(d.path() / "OLD" / "NEXT.ZIP"),
            (std::map<std::string, std::string>(members.begin(), members.end())));
  // Nothing else: the archives went, and so did the work subdirectory at the end.
  std::vector<std::string> tree;
  for (const auto& [path, bytes] : TreeOf(d.path())) tree.push_back(path);
  EXPECT_EQ(tree, (std::vector<std::string>{"OLD", "OLD/NEXT.ZIP", "OLD/SAMPLE.ZIP", "WORK"}));
}

// Only the ZOO line names the archive's directory in full; every other line keeps the
// word's relative directory.
TEST(Words, OnlyTheZooLineWritesARelativeDirectoryInFull) {
  Shelf shelf;
  testing_support::TempDir e;
  const fs::path record = e.path() / "record.txt";
  e.Write("REC.SH", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(e.path() / "REC.SH", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(shelf.dl() / "OLD");
  fs::copy_file(kFixtures / "ARC" / "STORE.ARC", shelf.dl() / "OLD" / "X.ARC");
  fs::copy_file(kFixtures / "ZOO" / "STORE.ZOO", shelf.dl() / "OLD" / "Y.ZOO");
  shelf.Vort({"OLD/*.*"}, {{"DOS_DRIVES", "C=" + shelf.root().string() + ";E=" + e.path().string()},
                           {"COMSPEC", "E:\\REC.SH"}});
  EXPECT_EQ(ReadFile(record),
            "/C PKUNPAK C:OLD\\X.ARC C:\\TEMP\\TMP$DRU > NUL\n"
            "/C PKZIP -m -eb4 -ea4 C:OLD\\X.ZIP C:\\TEMP\\TMP$DRU\\*.* > NUL\n"
            "/C ZOO x C:\\DL\\OLD\\Y.ZOO >NUL\n"
            "/C PKZIP -m -eb4 -ea4 C:OLD\\Y.ZIP C:\\TEMP\\TMP$DRU\\*.* > NUL\n");
}

// ARCHIV01.ARC to ARCHIV30.ARC as the shell expands *.ARC: 390 characters.
std::vector<std::string> ThirtyNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i)
    names.push_back("ARCHIV" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ARC");
  return names;
}

TEST(Words, MoreThanACommandLineHoldsIsRefusedBeforeAnythingIsTouched) {
  Shelf shelf;
  const std::vector<std::string> names = ThirtyNames();
  for (size_t i = 0; i < names.size(); ++i)
    MakeArc(shelf.dl() / names[i], testing_support::SeededMembers(static_cast<uint32_t>(i), 2));
  const auto before = TreeOf(shelf.root());
  const auto result = shelf.Vort(names);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "vort: the words make a command line of 390 characters, but a DOS command line holds "
            "126; quote wildcards (vort '*.ARC') to leave the matching to vort\n");
  EXPECT_EQ(TreeOf(shelf.root()), before);
  // Quoted, the wildcard is vort's: all thirty convert.
  const auto quoted = shelf.Vort({"*.ARC"});
  EXPECT_EQ(quoted.exit_code, 0);
  EXPECT_TRUE(quoted.out.ends_with(Closing(30))) << quoted.out;
}

// A tail of 126 bytes runs; one more byte is refused.
TEST(Words, TheTailHoldsOneHundredAndTwentySixBytes) {
  for (const auto& [last, refused] : {std::pair{"ABCDEFGH", false}, {"ABCDEFGHI", true}}) {
    Shelf shelf;
    std::vector<std::string> words = ThirtyNames();
    words.resize(9);  // 9 times a blank and 12 characters: 117
    words.push_back(last);
    const auto result = shelf.Vort(words);
    EXPECT_EQ(result.exit_code, refused ? 2 : 1) << last;  // the words match nothing
    EXPECT_EQ(result.out, refused ? "" : kBanner + Closing(0)) << last;
    EXPECT_EQ(result.err.starts_with("vort: the words make a command line of 127 characters"),
              refused)
        << result.err;
  }
}

}  // namespace

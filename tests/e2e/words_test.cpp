// Words as a Linux user types them: "/" in paths, relative directories with ZOO archives, host
// paths with blanks, long names and their case, and more words than a DOS tail holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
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

// Host words as the shell gives them, beside DOS specifications. The shelf holds, below
// C:\DL, `dancing to chips.arc`, `longarchivename.arc`, the case pair `game.arc` and
// `GAME.ARC`, X.ARC and SUB\X.ARC; O.ARC lies outside every drive. In the words, <root> and
// <outside> stand for the host directories, <up> for the way from C:\DL to <outside>.
struct HostWordCase {
  std::vector<std::string> words;
  std::string cwd;         // below the shelf's root
  std::string converted;   // below <root> or <outside>: the one archive that converts
  std::string zip;         // the ZIP it becomes
  std::string shown;       // its name on the console
  bool own_drive = false;  // <outside> is D:, which the output names first
};

const std::vector<std::string> kShelfArchives = {"DL/dancing to chips.arc",
                                                 "DL/longarchivename.arc",
                                                 "DL/game.arc",
                                                 "DL/GAME.ARC",
                                                 "DL/X.ARC",
                                                 "DL/SUB/X.ARC"};

std::string Substituted(std::string word, const fs::path& root, const fs::path& outside) {
  const std::pair<std::string, std::string> marks[] = {
      {"<root>", root.string()},
      {"<outside>", outside.string()},
      {"<up>", fs::relative(outside, root / "DL").string()}};
  for (const auto& [mark, text] : marks)
    if (const size_t at = word.find(mark); at != std::string::npos)
      word.replace(at, mark.size(), text);
  return word;
}

TEST(Words, HostPathsNameTheirFilesUnderTheirDosNames) {
  const HostWordCase cases[] = {
      {{"dancing to chips.arc"},
       "DL",
       "DL/dancing to chips.arc",
       "DL/dancing to chips.zip",
       "DANCIN~1.ARC"},
      {{"longarchivename.arc"},
       "DL",
       "DL/longarchivename.arc",
       "DL/longarchivename.zip",
       "LONGAR~1.ARC"},
      {{"game.arc"}, "DL", "DL/game.arc", "DL/game.zip", "GAME~1.ARC"},
      {{"GAME.ARC"}, "DL", "DL/GAME.ARC", "DL/GAME.ZIP", "GAME.ARC"},
      {{"SUB"}, "DL", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"SUB/"}, "DL", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"."}, "DL/SUB", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"<root>/DL/SUB/X.ARC"}, "DL", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"<root>/DL/SUB"}, "", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"../X.ARC"}, "DL/SUB", "DL/X.ARC", "DL/X.ZIP", "X.ARC"},
      {{"<outside>/O.ARC"}, "DL", "O.ARC", "O.ZIP", "O.ARC", true},
      {{"<up>/O.ARC"}, "DL", "O.ARC", "O.ZIP", "O.ARC", true},
      {{"<outside>"}, "DL/SUB", "O.ARC", "O.ZIP", "O.ARC", true},
      // DOS specifications that name no host file stand as they are.
      {{"*.ARC"}, "DL/SUB", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"SUB\\X.ARC"}, "DL", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
      {{"sub/x.arc"}, "DL", "DL/SUB/X.ARC", "DL/SUB/X.ZIP", "X.ARC"},
  };
  for (const HostWordCase& c : cases) {
    SCOPED_TRACE(c.words[0] + " in " + c.cwd);
    Shelf shelf;
    testing_support::TempDir outside_dir;
    const fs::path outside = fs::canonical(outside_dir.path());
    for (const std::string& name : kShelfArchives)
      MakeArc(shelf.root() / name, {{"WHO.TXT", name}});
    MakeArc(outside / "O.ARC", {{"WHO.TXT", "O.ARC"}});
    const bool out_there = c.converted == "O.ARC";
    const fs::path base = out_there ? outside : shelf.root();
    auto root_before = TreeOf(shelf.root());
    auto outside_before = TreeOf(outside);

    testing_support::ProcessRun run = shelf.Run();
    for (const std::string& word : c.words)
      run.arguments.push_back(Substituted(word, shelf.root(), outside));
    run.cwd = shelf.root() / c.cwd;
    const auto result = testing_support::RunHostProgram(run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, (c.own_drive ? "Drive D: is " + outside.string() + "\r\n" : "") +
                              kBanner + Progress(c.shown) + "Done.\r\n" + Closing(1));
    EXPECT_EQ(Unzipped(base / c.zip),
              (std::map<std::string, std::string>{{"WHO.TXT", c.converted}}));
    // Nothing else changed.
    auto& before = out_there ? outside_before : root_before;
    before.erase(c.converted);
    auto root_after = TreeOf(shelf.root());
    auto outside_after = TreeOf(outside);
    (out_there ? outside_after : root_after).erase(c.zip);
    EXPECT_EQ(root_after, root_before);
    EXPECT_EQ(outside_after, outside_before);
  }
}

// Every drive letter taken: a path on none of them refuses the start in one line.
TEST(Words, APathOnNoDriveWithEveryLetterTakenRefusesTheStart) {
  Shelf shelf;
  testing_support::TempDir outside;
  testing_support::TempDir others;
  MakeArc(outside.path() / "O.ARC", {{"WHO.TXT", "O.ARC"}});
  std::string drives = "C=" + shelf.root().string();
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (letter != 'C') drives += std::string(";") + letter + "=" + others.path().string();
  const auto before = TreeOf(outside.path());
  const fs::path word = outside.path() / "O.ARC";
  const auto result = shelf.Vort({word.string()}, {{"DOS_DRIVES", drives}});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vort: " + word.string() +
                            " lies on no drive, and every drive letter is taken; set DOS_DRIVES "
                            "to map a drive to " +
                            fs::canonical(outside.path()).string() +
                            " or to a directory above it\n");
  EXPECT_EQ(TreeOf(outside.path()), before);
}

// Three hundred host names as the shell expands `*.arc`, far beyond the 126 characters of a
// tail: the tail holds what fits, CMDLINE all of them, and every one converts.
TEST(Words, ThreeHundredHostNamesConvertInOneRun) {
  Shelf shelf;
  std::vector<std::string> names;
  for (int i = 1; i <= 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "song number %03d.arc", i);
    names.push_back(name);
    std::ofstream(shelf.dl() / name, std::ios::binary) << e2e::StoredArc({{"SONG.TXT", name}});
  }
  // A CMDLINE that vort inherits is another program's, and stays out.
  const auto result = shelf.Vort(names, {{"CMDLINE", "VORT NOTHING.ARC"}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out.ends_with(Closing(300))) << result.out;
  std::map<std::string, std::string> zips;
  for (const std::string& name : names) zips[name.substr(0, name.size() - 4) + ".zip"];
  for (auto& [zip, bytes] : zips) bytes = ReadFile(shelf.dl() / zip);
  EXPECT_EQ(TreeOf(shelf.dl()), zips);
  for (const size_t i : {0, 149, 299})
    EXPECT_EQ(Unzipped(shelf.dl() / (names[i].substr(0, names[i].size() - 4) + ".zip")),
              (std::map<std::string, std::string>{{"SONG.TXT", names[i]}}));
}

// A tail of 126 bytes holds every word; one more byte sends them all through CMDLINE, and
// either way the last word counts.
TEST(Words, TheTailHoldsOneHundredAndTwentySixBytesAndCmdlineTheRest) {
  for (const char* last : {"ABCDE*.*", "ABCDEF*.*"}) {
    SCOPED_TRACE(last);
    Shelf shelf;
    MakeArc(shelf.dl() / "ABCDEFGH.ARC", {{"WHO.TXT", "ABCDEFGH"}});
    std::vector<std::string> words;  // 9 times a blank and 12 characters: 117
    for (int i = 1; i <= 9; ++i) words.push_back("NOTHERE" + std::to_string(i) + ".ARC");
    words.push_back(last);
    const auto result = shelf.Vort(words);
    EXPECT_EQ(result.exit_code, 1);  // the nine words before the last match nothing
    EXPECT_EQ(result.out, kBanner + Progress("ABCDEFGH.ARC") + "Done.\r\n" + Closing(1));
    std::string nothing;
    for (int i = 1; i <= 9; ++i)
      nothing += "vort: nothing matches 'NOTHERE" + std::to_string(i) + ".ARC'\r\n";
    EXPECT_EQ(result.err, nothing);
  }
}

// VORT as a host path: the directory it names holds the work directory and the log, on the
// drive that holds it or on a drive of its own.
TEST(Words, VortAsAHostPathNamesThatDirectory) {
  for (const bool on_drive : {true, false}) {
    SCOPED_TRACE(on_drive ? "on C:" : "on no drive");
    Shelf shelf;
    testing_support::TempDir outside_dir;
    const fs::path outside = fs::canonical(outside_dir.path());
    const fs::path work = on_drive ? shelf.root() / "WORK" : outside;
    fs::create_directories(work);
    MakeArc(shelf.dl() / "GOOD.ARC", {{"WHO.TXT", "GOOD"}});
    std::ofstream(shelf.dl() / "BAD.ARC", std::ios::binary) << std::string("\x1A\x08junk", 6);
    const auto result = shelf.Vort({"GOOD.ARC", "BAD.ARC"}, {{"VORT", work.string() + "/"}});
    EXPECT_EQ(result.exit_code, 1);  // BAD.ARC was not converted
    EXPECT_EQ(result.out, (on_drive ? "" : "Drive D: is " + outside.string() + "\r\n") + kBanner +
                              Progress("GOOD.ARC") + "Done.\r\n" + Progress("BAD.ARC") +
                              "Error.\r\n" + Closing(1));
    EXPECT_EQ(Unzipped(shelf.dl() / "GOOD.ZIP"),
              (std::map<std::string, std::string>{{"WHO.TXT", "GOOD"}}));
    const std::string log = ReadFile(work / "VORT_BAD.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("BAD.ARC"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(shelf.temp() / "VORT_BAD.LOG"));
  }
}

}  // namespace

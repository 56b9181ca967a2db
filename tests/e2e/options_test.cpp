// The options that vort reads on the host, its exit statuses, the dry run and -r.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Closing;
using e2e::kBanner;
using e2e::NotConverted;
using e2e::Progress;
using e2e::Shelf;
using testing_support::ProcessResult;
using testing_support::ReadFile;

const fs::path kFixtures = VORT_FIXTURES;

void WriteText(const fs::path& place, const std::string& bytes) {
  std::ofstream(place, std::ios::binary) << bytes;
}

void Put(const fs::path& place, const char* fixture) {
  fs::create_directories(place.parent_path());
  fs::copy_file(kFixtures / fixture, place);
}

// Every entry below the directory with its bytes, mode and modification time to the
// nanosecond: what a run that touches nothing leaves exactly as it was.
std::map<std::string, std::string> StampedTreeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  auto stamp = [](const fs::path& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " ";
  };
  tree["."] = stamp(dir);
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    tree[fs::relative(entry.path(), dir).string()] =
        stamp(entry.path()) + (entry.is_directory() ? "/" : ReadFile(entry.path()));
  return tree;
}

const char* const kUsageStart = "Usage: vort [OPTION]... [SPECIFICATION]...\n";

// What each choice of options does; a refused one, an answer and a bad one touch nothing.
TEST(Options, EachIsAcceptedOrRefusedOnTheHost) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;  // what standard output begins with
    std::string err;
  };
  const std::string converted = kBanner + Progress("CPM.ARC") + "Done.\r\n" + Closing(1);
  const Case cases[] = {
      {{"-v"}, 2, "", "vort: unknown option -v; vort --help lists them\n"},
      {{"*.ARC", "--dry"}, 2, "", "vort: unknown option --dry; vort --help lists them\n"},
      {{"--HELP"}, 2, "", "vort: unknown option --HELP; vort --help lists them\n"},
      {{"--help", "CPM.ARC"},
       2,
       "",
       "vort: --help stands alone, not with CPM.ARC; vort --help lists the options\n"},
      {{"CPM.ARC", "--version"},
       2,
       "",
       "vort: --version stands alone, not with CPM.ARC; vort --help lists the options\n"},
      {{"-n", "-h"}, 2, "", "vort: -h stands alone, not with -n; vort --help lists the options\n"},
      {{"--help"}, 0, kUsageStart, ""},
      {{"-h"}, 0, kUsageStart, ""},
      {{"/?"}, 0, kUsageStart, ""},
      {{"--version"}, 0, "vort " VORT_VERSION "\n", ""},
      {{"-n"}, 0, "", ""},
      {{"CPM.ARC", "--dry-run"}, 0, "", ""},
      {{"-r", "-n", "*.ARC"}, 0, "", ""},
      {{"--", "-v"}, 1, kBanner + Closing(0), "vort: nothing matches '-V'\r\n"},
      {{"*.ARC", "-r"}, 0, converted, ""},
      {{"--recursive", "--", "CPM.ARC"}, 0, converted, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    Shelf shelf;
    Put(shelf.dl() / "CPM.ARC", "ARC/CPM.ARC");
    const auto before = StampedTreeOf(shelf.root());
    const ProcessResult result = shelf.Vort(c.words);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    EXPECT_EQ(result.err, c.err);
    if (c.out != converted)
      EXPECT_EQ(StampedTreeOf(shelf.root()), before);
    else
      EXPECT_FALSE(fs::exists(shelf.dl() / "CPM.ARC"));
  }
}

// A word that begins with "-" and names a file is a word: the archive is converted.
TEST(Options, AFileWhoseNameBeginsWithADashIsAWord) {
  Shelf shelf;
  Put(shelf.dl() / "-OLD.ARC", "ARC/CPM.ARC");
  const ProcessResult result = shelf.Vort({"-OLD.ARC"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + Progress("-OLD.ARC") + "Done.\r\n" + Closing(1));
  EXPECT_TRUE(fs::exists(shelf.dl() / "-OLD.ZIP"));
}

// 0 when all that was found was converted, 1 after an archive that was not or a word that
// found nothing (with the run's last line naming the log on the host), 3 after a failure
// report.
TEST(Statuses, SayHowTheRunEnded) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::map<std::string, std::string> environment;
    int status;
    std::string out;  // what standard output begins with
    std::string err;  // "LOG" stands for the run's last line, with the log's host path
    bool empty_shelf = false;
  };
  const Case cases[] = {
      {"all converted", {"*.ARC"}, {}, 0, kBanner + Progress("CPM.ARC") + "Done.\r\n", ""},
      {"one failed",
       {"*.ARC", "BAD.PAK"},
       {},
       1,
       kBanner + Progress("CPM.ARC") + "Done.\r\n" + Progress("BAD.PAK") + "Error.\r\n" +
           Closing(1),
       "PKZIP: C:\\DL\\BAD.ZIP is not a ZIP file that can be read\r\nLOG"},
      {"a word that matched nothing",
       {"CPM.ARC", "NONE.ZOO"},
       {},
       1,
       kBanner + Progress("CPM.ARC") + "Done.\r\n" + Closing(1),
       "vort: nothing matches 'NONE.ZOO'\r\n"},
      {"no words and nothing found", {}, {}, 0, kBanner + Closing(0), "", true},
      {"a failure report",
       {"*.ZOO"},
       {{"VORT", "C:\\NOPE"}},
       3,
       kBanner + "SAMPLE.ZOO     Un-ZOOing.     \r\nPath not found in module VORT     at address ",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shelf shelf;
    WriteText(shelf.dl() / "NOTES.TXT", "notes");
    if (!c.empty_shelf) {
      Put(shelf.dl() / "CPM.ARC", "ARC/CPM.ARC");
      Put(shelf.dl() / "BAD.PAK", "PAK/CRUNCHED.PAK");
      WriteText(shelf.dl() / "BAD.ZIP", "no ZIP at all");
      Put(shelf.dl() / "SAMPLE.ZOO", "ZOO/SAMPLE.ZOO");
    }
    const ProcessResult result = shelf.Vort(c.words, c.environment);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    std::string err = c.err;
    if (err.ends_with("LOG"))
      err.replace(err.size() - 3, 3, NotConverted(1, shelf.temp() / "VORT_BAD.LOG"));
    EXPECT_EQ(result.err, err);
  }
}

// A run in which nothing matches never touches VORT: not even a directory that is not there.
TEST(Statuses, NothingFoundLeavesTheWorkDirectoryAlone) {
  Shelf shelf;
  const std::map<std::string, std::string> environment = {{"VORT", "C:\\GONE"}};
  const ProcessResult none = shelf.Vort({}, environment);
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, kBanner + Closing(0));
  EXPECT_EQ(none.err, "");
  EXPECT_FALSE(fs::exists(shelf.root() / "GONE"));
  // With a file to convert, the work directory is needed, and its absence ends the run.
  Put(shelf.dl() / "CPM.ARC", "ARC/CPM.ARC");
  const ProcessResult some = shelf.Vort({}, environment);
  EXPECT_EQ(some.exit_code, 3);
  EXPECT_NE(some.out.find("Path not found in module VORT"), std::string::npos) << some.out;
}

// A shelf of nested directories: DL\A.ARC and A.PAK (one ZIP), DL\B.ZOO beside an older
// B.ZIP, DL\SUB\C.ARC, DL\SUB\INNER\D.PAK, DL\SUB\TMP$DRU\H.ARC, and the work directory inside the
// tree, with an archive in it and in one set aside before.
class Nested : public ::testing::Test {
 protected:
  Nested() {
    Put(dl() / "A.ARC", "ARC/STORE.ARC");
    Put(dl() / "A.PAK", "PAK/CRUNCHED.PAK");
    Put(dl() / "B.ZOO", "ZOO/SAMPLE.ZOO");
    WriteText(dl() / "B.ZIP", "");  // an empty older ZIP: no members
    Put(dl() / "SUB" / "C.ARC", "ARC/CPM.ARC");
    Put(dl() / "SUB" / "INNER" / "D.PAK", "PAK/DISTILL.PAK");
    Put(dl() / "SUB" / "TMP$DRU" / "H.ARC", "ARC/STORE.ARC");  // no work directory
    Put(dl() / "WORK" / "TMP$DRU" / "E.ARC", "ARC/STORE.ARC");
    Put(dl() / "WORK" / "TMP$DRU.001" / "F.ARC", "ARC/STORE.ARC");
    WriteText(dl() / "NOTES.TXT", "notes");
  }
  fs::path dl() const { return shelf_.dl(); }
  ProcessResult Vort(std::vector<std::string> words) const {
    return shelf_.Vort(std::move(words), {{"VORT", "C:\\DL\\WORK"}});
  }
  // A line of the dry run's list.
  std::string Listed(const std::string& below, const std::string& zip_is) const {
    std::string dos = "C:\\DL\\" + below;
    for (char& ch : dos)
      if (ch == '/') ch = '\\';
    const std::string zip = dos.substr(0, dos.rfind('.')) + ".ZIP";
    return (fs::canonical(dl()) / below).string() + "  " + dos + "  " + zip_is + " " + zip + "\r\n";
  }
  Shelf shelf_;
};

// A dry run lists what a run would convert, in the order it would, and changes nothing at
// all: no work directory, no lock taken (it runs while another run holds it), no log.
TEST_F(Nested, ADryRunListsExactlyAndChangesNothing) {
  WriteText(dl() / "README.MD", "# notes\n");  // no MDCD archive: passed over, as a run does
  const std::string passed_over =
      "C:\\DL\\README.MD is passed over: it does not begin with an MDCD archive's marker MDmd\r\n";
  const auto before = StampedTreeOf(shelf_.root());
  const e2e::HostLock another_run(dl() / "WORK");
  const ProcessResult flat = Vort({"-n"});
  EXPECT_EQ(flat.exit_code, 0) << flat.err;
  EXPECT_EQ(flat.out, Listed("A.ARC", "new") + Listed("A.PAK", "adds to") +
                          Listed("B.ZOO", "adds to") + "3 archives would be converted.\r\n");
  EXPECT_EQ(flat.err, passed_over);
  const ProcessResult deep = Vort({"--dry-run", "-r", "*.*", "SUB/*.ARC", "NONE.ARC"});
  EXPECT_EQ(deep.exit_code, 1);
  EXPECT_EQ(deep.out, Listed("A.ARC", "new") + Listed("A.PAK", "adds to") +
                          Listed("B.ZOO", "adds to") + Listed("SUB/C.ARC", "new") +
                          Listed("SUB/INNER/D.PAK", "new") + Listed("SUB/TMP$DRU/H.ARC", "new") +
                          "6 archives would be converted.\r\n");
  EXPECT_EQ(deep.err, passed_over + "vort: nothing matches 'NONE.ARC'\r\n");
  EXPECT_EQ(StampedTreeOf(shelf_.root()), before);
}

// -r converts the archives of every directory below, in one run with one count, and never
// enters the work directory nor one set aside.
TEST_F(Nested, RecursiveConvertsEveryDirectoryButTheWorkDirectories) {
  const ProcessResult result = Vort({"-r"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + Progress("A.ARC") + "Done.\r\n" + Progress("A.PAK") +
                            "Done.\r\n" + Progress("B.ZOO") + "Done.\r\n" + Progress("C.ARC") +
                            "Done.\r\n" + Progress("D.PAK") + "Done.\r\n" + Progress("H.ARC") +
                            "Done.\r\n" + Closing(6));
  EXPECT_EQ(result.err, "");
  for (const char* zip : {"A.ZIP", "B.ZIP", "SUB/C.ZIP", "SUB/INNER/D.ZIP"})
    EXPECT_FALSE(testing_support::Unzipped(dl() / zip).empty()) << zip;
  for (const char* gone :
       {"A.ARC", "A.PAK", "B.ZOO", "SUB/C.ARC", "SUB/INNER/D.PAK", "SUB/TMP$DRU/H.ARC"})
    EXPECT_FALSE(fs::exists(dl() / gone)) << gone;
  // What the work directory held went aside as it does for any run, unconverted.
  EXPECT_TRUE(fs::exists(dl() / "WORK" / "TMP$DRU.001" / "F.ARC"));
  EXPECT_TRUE(fs::exists(dl() / "WORK" / "TMP$DRU.002" / "E.ARC"));
  // Without -r the directories below stay as they are.
  Put(dl() / "SUB" / "G.ARC", "ARC/STORE.ARC");
  const ProcessResult flat = Vort({});
  EXPECT_EQ(flat.out, kBanner + Closing(0));
  EXPECT_TRUE(fs::exists(dl() / "SUB" / "G.ARC"));
}

// A directory deeper than a DOS path reaches is named, and the rest of the tree converted.
TEST(Recursive, ADirectoryTooDeepIsNamedAndPassedOver) {
  Shelf shelf;
  fs::path deep = shelf.dl();
  std::string dos = "C:\\DL";
  for (int level = 0; level < 7; ++level) {
    deep /= "DIRECTRY.00" + std::to_string(level);
    dos += "\\DIRECTRY.00" + std::to_string(level);
  }
  // Seven levels of 13 characters below C:\DL: past the 63 characters below the root.
  Put(deep / "LOST.ARC", "ARC/STORE.ARC");
  Put(shelf.dl() / "DIRECTRY.000" / "NEAR.ARC", "ARC/STORE.ARC");
  const ProcessResult result = shelf.Vort({"-r"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + Progress("NEAR.ARC") + "Done.\r\n" + Closing(1));
  // The first level past 63 characters below the root: C:\DL and five levels.
  const std::string too_deep = dos.substr(0, 5 + 5 * 13);
  EXPECT_EQ(result.err, "vort: " + too_deep +
                            " lies too deep for a DOS path; its archives are passed over\r\n");
  EXPECT_TRUE(fs::exists(deep / "LOST.ARC"));
}

// A link back up the tree is not followed round: each directory is searched once, so an
// archive that fails is tried and logged once.
TEST(Recursive, ALinkBackUpIsSearchedOnce) {
  Shelf shelf;
  Put(shelf.dl() / "SUB" / "A.ARC", "ARC/STORE.ARC");
  Put(shelf.dl() / "BAD.ARC", "ARC/STORE.ARC");
  WriteText(shelf.dl() / "BAD.ZIP", "no ZIP at all");
  fs::create_directory_symlink("..", shelf.dl() / "SUB" / "UP");
  const ProcessResult listed = shelf.Vort({"-n", "-r"});
  EXPECT_EQ(listed.exit_code, 0);
  const fs::path dl = fs::canonical(shelf.dl());
  EXPECT_EQ(listed.out, (dl / "BAD.ARC").string() +
                            "  C:\\DL\\BAD.ARC  adds to C:\\DL\\BAD.ZIP\r\n" +
                            (dl / "SUB" / "A.ARC").string() +
                            "  C:\\DL\\SUB\\A.ARC  new C:\\DL\\SUB\\A.ZIP\r\n"
                            "2 archives would be converted.\r\n");
  const ProcessResult result = shelf.Vort({"-r"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + Progress("BAD.ARC") + "Error.\r\n" + Progress("A.ARC") +
                            "Done.\r\n" + Closing(1));
  EXPECT_EQ(result.err, "PKZIP: C:\\DL\\BAD.ZIP is not a ZIP file that can be read\r\n" +
                            NotConverted(1, shelf.temp() / "VORT_BAD.LOG"));
}

}  // namespace

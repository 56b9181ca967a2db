// Archives whose host names are not DOS names, converted by the real vort binary in one run
// or in several: each becomes a ZIP of its own host name that holds its own members and no
// other archive's, and an archive of a later run finds the ZIP of its name from before; the
// console shows the DOS names; a member named like a dot file keeps its name. The archives are
// made by Debian's arc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunHostProgram;
using testing_support::TempDir;

bool ArcOnPath() { return std::system("command -v arc >/dev/null 2>&1") == 0; }

// Text that is the member's own, the same in every run of the test.
std::string MemberText(const std::string& member) {
  uint32_t seed = 0;
  for (char c : member) seed = seed * 31 + static_cast<uint8_t>(c);
  std::mt19937 random(seed);
  static const char* const kWords[] = {"tune", "chip", "dance", "queen", "track", "pattern"};
  std::string text = member;
  for (int i = 0; i < 40; ++i) text += std::string(i % 10 ? " " : "\r\n") + kWords[random() % 6];
  return text + "\r\n";
}

// An archive of the members, made by arc, at `archive`.
void MakeArc(const fs::path& archive, const std::vector<std::string>& members) {
  TempDir scratch;
  std::string command = "cd '" + scratch.path().string() + "' && arc anw A.ARC";
  for (const std::string& member : members) {
    scratch.Write(member, MemberText(member));
    command += " " + member;
  }
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  fs::copy_file(scratch.path() / "A.ARC", archive);
}

// Every member of a ZIP with its bytes, as unzip reads them.
std::map<std::string, std::string> ZipContents(const fs::path& zip) {
  const auto listing =
      RunHostProgram({.program = "/usr/bin/unzip", .arguments = {"-Z1", zip.string()}});
  std::map<std::string, std::string> members;
  std::stringstream lines(listing.out);
  for (std::string name; std::getline(lines, name);)
    members[name] =
        RunHostProgram({.program = "/usr/bin/unzip", .arguments = {"-p", zip.string(), name}}).out;
  return members;
}

std::string Line(const std::string& dos_name) {
  return dos_name + std::string(12 - dos_name.size(), ' ') +
         "   Un-archiving.  ZIPing.  Setting Date and Time.  Done.\r\n";
}

struct Archive {
  std::string host_name;
  std::vector<std::string> members;
};

struct VortRun {
  std::vector<Archive> added;      // put into the directory before the run
  std::vector<std::string> shown;  // the archives' DOS names, in the order converted
};

struct Case {
  const char* what;
  std::vector<VortRun> runs;
  // What the directory holds after the last run: each ZIP with its members.
  std::map<std::string, std::set<std::string>> zips;
};

const std::vector<Case> kCases = {
    {"three long names and a lower-case name in one run",
     {{{{"dancing to chips.arc", {"CHIPS1.TXT", "CHIPS2.TXT"}},
        {"dancing tunes.arc", {"TUNES1.TXT"}},
        {"dancing queen.arc", {"QUEEN1.TXT", "QUEEN2.TXT"}},
        {"cpm.arc", {"CPM1.TXT"}}},
       {"CPM.ARC", "DANCIN~1.ARC", "DANCIN~2.ARC", "DANCIN~3.ARC"}}},
     {{"cpm.zip", {"CPM1.TXT"}},
      {"dancing queen.zip", {"QUEEN1.TXT", "QUEEN2.TXT"}},
      {"dancing to chips.zip", {"CHIPS1.TXT", "CHIPS2.TXT"}},
      {"dancing tunes.zip", {"TUNES1.TXT"}}}},
    {"a later run adds to the ZIP of its name; a newcomer gets its own",
     {{{{"dancing to chips.arc", {"CHIPS1.TXT"}}, {"dancing tunes.arc", {"TUNES1.TXT"}}},
       {"DANCIN~1.ARC", "DANCIN~2.ARC"}},
      {{{"dancing tunes.arc", {"TUNES2.TXT", "TUNES3.TXT"}}, {"dancing queen.arc", {"QUEEN1.TXT"}}},
       {"DANCIN~1.ARC", "DANCIN~3.ARC"}}},
     {{"dancing queen.zip", {"QUEEN1.TXT"}},
      {"dancing to chips.zip", {"CHIPS1.TXT"}},
      {"dancing tunes.zip", {"TUNES1.TXT", "TUNES2.TXT", "TUNES3.TXT"}}}},
    {"case twins never share a ZIP",
     {{{{"t.arc", {"LOWER.TXT"}}, {"T.ARC", {"UPPER.TXT"}}}, {"T.ARC", "T~1.ARC"}}},
     {{"T.ZIP", {"UPPER.TXT"}}, {"t.zip", {"LOWER.TXT"}}}},
    {"a member named like a dot file keeps its name",
     {{{{"DOT.ARC", {".profile", "READ.ME"}}}, {"DOT.ARC"}}},
     {{"DOT.ZIP", {".profile", "READ.ME"}}}},
    {"upper-case names keep their case",
     {{{{"CPM.ARC", {"CPM1.TXT"}}, {"DANCING QUEEN.ARC", {"QUEEN1.TXT"}}},
       {"CPM.ARC", "DANCIN~1.ARC"}}},
     {{"CPM.ZIP", {"CPM1.TXT"}}, {"DANCING QUEEN.ZIP", {"QUEEN1.TXT"}}}},
};

TEST(Names, EachArchiveBecomesTheZipOfItsOwnName) {
  if (!ArcOnPath()) GTEST_SKIP() << "arc is not on PATH (Debian package arc)";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const e2e::Shelf shelf;
    const fs::path dl = shelf.dl();
    for (const VortRun& run : c.runs) {
      for (const Archive& archive : run.added) MakeArc(dl / archive.host_name, archive.members);
      const auto result = shelf.Vort();
      std::string expected = e2e::kBanner;
      for (const std::string& shown : run.shown) expected += Line(shown);
      EXPECT_EQ(result.out, expected + e2e::Closing(static_cast<int>(run.shown.size())));
      EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    std::set<std::string> held;
    for (const auto& entry : fs::directory_iterator(dl)) held.insert(entry.path().filename());
    std::set<std::string> zips;
    for (const auto& [zip, members] : c.zips) zips.insert(zip);
    EXPECT_EQ(held, zips);
    for (const auto& [zip, members] : c.zips) {
      std::map<std::string, std::string> expected;
      for (const std::string& member : members) expected[member] = MemberText(member);
      EXPECT_EQ(ZipContents(dl / zip), expected) << zip;
    }
    EXPECT_FALSE(fs::exists(shelf.temp() / "VORT_BAD.LOG"));
  }
}

}  // namespace

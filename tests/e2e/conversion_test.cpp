// Real archives converted by the real vort binary: the console line, the ZIP's members with
// their bytes and dates, the ZIP's own date, the archive gone, or the failure kept and logged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/archive/mdcd_builder.h"
#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/stored_zoo.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/digest.h"
#include "tests/support/lines.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::StoredArc;
using testing_support::ReadFile;
using testing_support::TempDir;

const fs::path kFixtures = VORT_FIXTURES;

struct ManifestMember {
  std::string path;  // as the reference tool wrote it
  std::string size;
  std::string sha256_prefix;
  std::string date_time;  // "YYYY-MM-DD hh:mm:ss"
};

std::map<std::string, std::vector<ManifestMember>> ReadManifest() {
  std::ifstream in(kFixtures / "MANIFEST.tsv");
  std::map<std::string, std::vector<ManifestMember>> manifest;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() == 7)
      manifest[fields[0]].push_back({fields[3], fields[4], fields[5], fields[6]});
  }
  return manifest;
}

// A component of a member's path as the ZIP names it: one that is a DOS name once raised to upper
// case comes in upper case, as a DOS unpacker writes it, a long one as it stands.
std::string ZipComponentOf(std::string name) {
  const size_t dot = name.find('.');
  const bool short_name =
      dot != 0 && std::min(dot, name.size()) <= 8 &&
      (dot == std::string::npos ||
       (name.size() - dot - 1 <= 3 && name.find('.', dot + 1) == std::string::npos)) &&
      name.find(' ') == std::string::npos;
  if (short_name)
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name;
}

// The name a member gets in the ZIP: its path as the archive gives it, each component as
// ZipComponentOf names it, without the components that lead up and out ("__Parent__" is how the
// reference tool writes "..").
std::string ZipNameOf(const std::string& member_path) {
  std::string name;
  std::stringstream components(member_path);
  for (std::string component; std::getline(components, component, '/');)
    if (component != "__Parent__") name += (name.empty() ? "" : "/") + ZipComponentOf(component);
  return name;
}

struct ZipMember {
  std::string name;
  std::string date_time;
  std::string sha256_prefix;
  size_t size;
};

std::vector<ZipMember> ZipMembers(const fs::path& zip) {
  const auto listing = testing_support::RunHostProgram(
      {.program = "/usr/bin/unzip", .arguments = {"-Z", "-T", zip.string()}});
  std::vector<ZipMember> members;
  static const std::regex entry(
      R"(^\S+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+(\d{4})(\d\d)(\d\d)\.(\d\d)(\d\d)(\d\d) (.+)$)");
  std::stringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    const std::string name = m[8];
    const auto bytes = testing_support::RunHostProgram(
        {.program = "/usr/bin/unzip", .arguments = {"-p", zip.string(), name}});
    const std::string hex = testing_support::Sha256Hex(
        {reinterpret_cast<const uint8_t*>(bytes.out.data()), bytes.out.size()});
    members.push_back({name,
                       std::string(m[2]) + "-" + std::string(m[3]) + "-" + std::string(m[4]) + " " +
                           std::string(m[5]) + ":" + std::string(m[6]) + ":" + std::string(m[7]),
                       hex.substr(0, 16), bytes.out.size()});
  }
  return members;
}

// A ZIP made by Info-ZIP zip that holds one member.
void MakeZip(const fs::path& zip, const std::string& member, const std::string& content) {
  TempDir scratch;
  scratch.Write(member, content);
  ASSERT_EQ(testing_support::RunHostProgram({.program = "/usr/bin/zip",
                                             .arguments = {"-q", zip.string(), member},
                                             .cwd = scratch.path()})
                .exit_code,
            0);
}

bool ZipTestsGood(const fs::path& zip) {
  return testing_support::RunHostProgram(
             {.program = "/usr/bin/unzip", .arguments = {"-t", "-q", zip.string()}})
             .exit_code == 0;
}

using e2e::Closing;
using e2e::kBanner;
using e2e::Progress;

const fs::file_time_type kArchiveTime = [] {
  // 1993-04-05 06:07:08 UTC, on the two-second steps of DOS.
  std::tm stamp{};
  stamp.tm_year = 93;
  stamp.tm_mon = 3;
  stamp.tm_mday = 5;
  stamp.tm_hour = 6;
  stamp.tm_min = 7;
  stamp.tm_sec = 8;
  return fs::file_time_type::clock::from_sys(
      std::chrono::system_clock::from_time_t(timegm(&stamp)));
}();

// C: is a temporary directory; vort runs in C:\DL with its work directory under C:\TEMP.
class Conversion : public ::testing::Test, protected e2e::Shelf {
 protected:
  fs::path work() const { return temp() / "TMP$DRU"; }

  fs::path Put(const fs::path& fixture, const std::string& as) const {
    const fs::path target = dl() / as;
    fs::copy_file(kFixtures / fixture, target);
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    fs::last_write_time(target, kArchiveTime);
    return target;
  }

  std::string Log() const { return ReadFile(temp() / "VORT_BAD.LOG"); }
};

// "X.ARC to X.ZIP conversion failed.  MM-DD-YYYY  HH:MM:SS" CR LF, once for each name.
void ExpectLogLines(const std::string& log, const std::vector<std::string>& archives) {
  std::string pattern;
  for (const std::string& archive : archives)
    pattern += archive + " to " + archive.substr(0, archive.find('.')) +
               R"(\.ZIP conversion failed\.  \d\d-\d\d-20\d\d  \d\d:\d\d:\d\d\r\n)";
  const std::string escaped = std::regex_replace(pattern, std::regex(R"(\$)"), R"(\$)");
  EXPECT_TRUE(std::regex_match(log, std::regex(escaped))) << log;
}

TEST_F(Conversion, EverySoundFixtureBecomesAZipOfItsMembers) {
  const auto manifest = ReadManifest();
  for (const auto& [fixture, members] : manifest) {
    if (fixture.find("damaged/") != std::string::npos) continue;
    SCOPED_TRACE(fixture);
    const std::string name = fs::path(fixture).filename().string();
    const fs::path archive = Put(fixture, name);
    const auto result = Vort();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kBanner + Progress(name) + "Done.\r\n" + Closing(1));
    const fs::path zip = dl() / (name.substr(0, name.find('.')) + ".ZIP");
    EXPECT_FALSE(fs::exists(archive));
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_TRUE(ZipTestsGood(zip));
    EXPECT_EQ(fs::last_write_time(zip), kArchiveTime);
    const std::vector<ZipMember> zipped = ZipMembers(zip);
    ASSERT_EQ(zipped.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      const std::string zip_name = ZipNameOf(members[i].path);
      const auto found = std::find_if(zipped.begin(), zipped.end(),
                                      [&](const ZipMember& m) { return m.name == zip_name; });
      ASSERT_NE(found, zipped.end()) << members[i].path;
      EXPECT_EQ(std::to_string(found->size), members[i].size) << found->name;
      EXPECT_EQ(found->sha256_prefix, members[i].sha256_prefix) << found->name;
      EXPECT_EQ(found->date_time, members[i].date_time) << found->name;
    }
    // Nothing stays behind in the work directory, and nothing lands beside it.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(temp()), {}), std::vector<fs::path>{});
    fs::remove(zip);
  }
}

// Each member of a ZIP as Python's zipfile reads it: "name size sha256-prefix date time".
std::vector<std::string> PythonZipMembers(const fs::path& zip) {
  const auto listed = testing_support::RunHostProgram(
      {.program = "/usr/bin/python3",
       .arguments = {"-c",
                     "import hashlib, sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                     "  for i in z.infolist():\n"
                     "    print(i.filename, i.file_size,\n"
                     "          hashlib.sha256(z.read(i)).hexdigest()[:16],\n"
                     "          '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time)",
                     zip.string()}});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  return testing_support::SortedLines(listed.out);
}

// An archive that holds directories becomes a ZIP of its tree: each member under its path,
// '/'-separated, in host names, an empty directory as a member of its own; a path that
// would lead out of the work directory stays inside it.
TEST_F(Conversion, ArchivesWithDirectoriesKeepTheirPaths) {
  const std::string stored_time = "1993-04-05 06:07:08";
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    std::vector<std::string> expected;  // as PythonZipMembers gives them
  };
  auto line = [&](const std::string& name, const std::string& content) {
    return name + " " + std::to_string(content.size()) + " " +
           testing_support::Sha256Prefix(content) + " " + stored_time;
  };
  std::vector<Case> cases;
  {
    std::vector<std::string> expected;
    const auto manifest = ReadManifest();
    for (const ManifestMember& m : manifest.at("ARC/XMSUBDIR.ARC"))
      expected.push_back(ZipNameOf(m.path) + " " + m.size + " " + m.sha256_prefix + " " +
                         m.date_time);
    cases.push_back({"ARC 6 subdirectories", "XMSUBDIR.ARC",
                     ReadFile(kFixtures / "ARC" / "XMSUBDIR.ARC"), expected});
  }
  cases.push_back(
      {"an empty ARC subdirectory and a nested one",
       "NESTED.ARC",
       e2e::ArcOf(e2e::StoredArcRecords({{"TOP.TXT", "at the top"}}) +
                  e2e::ArcSubdirectory("EMPTY", "") +
                  e2e::ArcSubdirectory(
                      "SUB", e2e::StoredArcRecords({{"A.TXT", "in SUB"}}) +
                                 e2e::ArcSubdirectory(
                                     "DEEP", e2e::StoredArcRecords({{"B.TXT", "in DEEP"}})))),
       {"EMPTY/ 0 " + testing_support::Sha256Prefix("") + " " + stored_time,
        line("SUB/A.TXT", "in SUB"), line("SUB/DEEP/B.TXT", "in DEEP"),
        line("TOP.TXT", "at the top")}});
  cases.push_back({"ZOO directory names, long, lower case, and leading out",
                   "DIRS.ZOO",
                   e2e::StoredZoo({{"", "TOP.TXT", "at the top"},
                                   {"docs", "read.me", "read me"},
                                   {"docs/deep", "X.TXT", "deep down"},
                                   {"Long Dir", "NOTES.TXT", "a long directory"},
                                   {"../../up", "UP.TXT", "would leave"},
                                   {"/abs", "ABS.TXT", "from the root"}}),
                   {line("DOCS/DEEP/X.TXT", "deep down"), line("DOCS/READ.ME", "read me"),
                    line("Long Dir/NOTES.TXT", "a long directory"), line("TOP.TXT", "at the top"),
                    line("UP/UP.TXT", "would leave"), line("ABS/ABS.TXT", "from the root")}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::sort(c.expected.begin(), c.expected.end());
    const fs::path archive = dl() / c.name;
    std::ofstream(archive, std::ios::binary) << c.bytes;
    fs::last_write_time(archive, kArchiveTime);
    const auto result = Vort();
    EXPECT_EQ(result.out, kBanner + Progress(c.name) + "Done.\r\n" + Closing(1));
    EXPECT_EQ(result.err, "");
    const fs::path zip = dl() / (c.name.substr(0, c.name.find('.')) + ".ZIP");
    EXPECT_FALSE(fs::exists(archive));
    ASSERT_TRUE(ZipTestsGood(zip));
    EXPECT_EQ(fs::last_write_time(zip), kArchiveTime);
    EXPECT_EQ(PythonZipMembers(zip), c.expected);
    // unzip reads the same names, bytes and times.
    std::vector<std::string> unzipped;
    for (const ZipMember& m : ZipMembers(zip))
      unzipped.push_back(m.name + " " + std::to_string(m.size) + " " + m.sha256_prefix + " " +
                         m.date_time);
    std::sort(unzipped.begin(), unzipped.end());
    EXPECT_EQ(unzipped, c.expected);
    // Nothing stays in the work directory, and nothing lands beside it or beside the ZIP.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(temp()), {}), std::vector<fs::path>{});
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dl()), {}), std::vector<fs::path>{zip});
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root()), {}).size(), 2u);
    fs::remove(zip);
  }
}

// Damaged archives fail one after another, each keeping its archive and an older ZIP as they
// were, and leaving nothing to the archive that comes after them.
TEST_F(Conversion, DamagedArchivesFailAndLeaveNothingBehind) {
  std::vector<std::string> damaged;
  for (const auto& entry : fs::directory_iterator(kFixtures / "ARC" / "damaged"))
    damaged.push_back("ARC/damaged/" + entry.path().filename().string());
  damaged.push_back("ZOO/damaged/BADCRC.ZOO");
  std::sort(damaged.begin(), damaged.end());
  std::map<std::string, std::string> kept;
  for (const std::string& fixture : damaged) {
    const std::string name = fs::path(fixture).filename().string();
    kept[name] = ReadFile(Put(fixture, name));
  }
  // A truncated archive and one with a flipped byte in a member's data.
  const std::string store = ReadFile(kFixtures / "ARC" / "STORE.ARC");
  std::ofstream(dl() / "CUT.ARC", std::ios::binary) << store.substr(0, store.size() / 2);
  std::string flipped = ReadFile(kFixtures / "ZOO" / "DEFAULT.ZOO");
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
  std::ofstream(dl() / "FLIPPED.ZOO", std::ios::binary) << flipped;
  kept["CUT.ARC"] = ReadFile(dl() / "CUT.ARC");
  kept["FLIPPED.ZOO"] = flipped;
  fs::last_write_time(dl() / "CUT.ARC", kArchiveTime);
  fs::last_write_time(dl() / "FLIPPED.ZOO", kArchiveTime);
  // An older ZIP of a damaged archive, and a sound archive that comes last.
  MakeZip(dl() / "BADCRC.ZIP", "OLD.TXT", "an older ZIP");
  Put("ARC/STORE.ARC", "ZZ.ARC");

  const std::string old_zip = ReadFile(dl() / "BADCRC.ZIP");
  fs::last_write_time(dl() / "BADCRC.ZIP", kArchiveTime);
  const auto result = Vort();

  std::string expected = kBanner;
  std::vector<std::string> failed;
  for (const auto& [name, bytes] : kept) {
    expected += Progress(name) + "Error.\r\n";
    failed.push_back(name);
  }
  expected += Progress("ZZ.ARC") + "Done.\r\n" + Closing(1);
  EXPECT_EQ(result.out, expected);
  ExpectLogLines(Log(), failed);
  for (const auto& [name, bytes] : kept) {
    EXPECT_EQ(ReadFile(dl() / name), bytes) << name;
    EXPECT_EQ(fs::last_write_time(dl() / name), kArchiveTime) << name;
    if (name != "BADCRC.ARC" && name != "BADCRC.ZOO") {
      EXPECT_FALSE(fs::exists(dl() / (name.substr(0, name.find('.')) + ".ZIP"))) << name;
    }
  }
  EXPECT_EQ(ReadFile(dl() / "BADCRC.ZIP"), old_zip);
  EXPECT_EQ(fs::last_write_time(dl() / "BADCRC.ZIP"), kArchiveTime);
  const std::vector<ZipMember> last = ZipMembers(dl() / "ZZ.ZIP");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].name, "LICENSE");
  EXPECT_FALSE(fs::exists(work()));
  // No file anywhere grew past what the archives state (the run-length bomb states 108648).
  for (const auto& entry : fs::recursive_directory_iterator(root()))
    if (entry.is_regular_file()) {
      EXPECT_LE(entry.file_size(), 120000u) << entry.path();
    }
}

TEST_F(Conversion, AnOlderZipTakesDisjointMembersAndRefusesToReplaceOthers) {
  // X.ZIP holds OLD.TXT: the members of X.ARC join it.
  Put("ARC/STORE.ARC", "X.ARC");
  MakeZip(dl() / "X.ZIP", "OLD.TXT", "an older ZIP");
  // Y.ZIP holds a LICENSE of other content than Y.ARC's: Y stays as it is.
  Put("ARC/STORE.ARC", "Y.ARC");
  MakeZip(dl() / "Y.ZIP", "LICENSE", "another license");
  fs::last_write_time(dl() / "Y.ZIP", kArchiveTime);
  const std::string y_zip = ReadFile(dl() / "Y.ZIP");

  const auto result = Vort();
  EXPECT_EQ(result.out, kBanner + Progress("X.ARC") + "Done.\r\n" + Progress("Y.ARC") +
                            "Error.\r\n" + Closing(1));
  std::vector<std::string> names;
  for (const ZipMember& member : ZipMembers(dl() / "X.ZIP")) names.push_back(member.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE", "OLD.TXT"}));
  EXPECT_EQ(fs::last_write_time(dl() / "X.ZIP"), kArchiveTime);
  EXPECT_FALSE(fs::exists(dl() / "X.ARC"));
  EXPECT_EQ(ReadFile(dl() / "Y.ZIP"), y_zip);
  EXPECT_EQ(fs::last_write_time(dl() / "Y.ZIP"), kArchiveTime);
  EXPECT_TRUE(fs::exists(dl() / "Y.ARC"));
  ExpectLogLines(Log(), {"Y.ARC"});
}

TEST_F(Conversion, WordsDrivesAndAReadOnlyArchive) {
  TempDir other;  // D:, with the work directory; the ZOO step changes directory there
  fs::create_directories(other.path() / "WORK");
  Put("ARC/CPM.ARC", "A.ARC");
  Put("ZOO/SAMPLE.ZOO", "B.ZOO");
  const fs::path read_only = Put("ARC/STORE.ARC", "R.ARC");
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const auto result = Vort({"*.arc", "b.zoo", "A.ARC", "NOMATCH.*"},
                           {{"DOS_DRIVES", "C=" + root().string() + ";D=" + other.path().string()},
                            {"VORT", "D:\\WORK"}});
  EXPECT_EQ(result.out, kBanner + Progress("A.ARC") + "Done.\r\n" + Progress("R.ARC") +
                            "Done.\r\n" + Progress("B.ZOO") + "Done.\r\n" + Closing(3));
  EXPECT_EQ(result.err,
            "C:\\DL\\R.ARC stays: it is read-only; its ZIP C:\\DL\\R.ZIP holds all of it\r\n"
            // A.ARC went with its conversion by the first word.
            "vort: nothing matches 'A.ARC'\r\n"
            "vort: nothing matches 'NOMATCH.*'\r\n");
  EXPECT_EQ(result.exit_code, 1);  // an archive stays, and a word matched nothing
  for (const char* zip : {"A.ZIP", "B.ZIP", "R.ZIP"}) {
    EXPECT_TRUE(ZipTestsGood(dl() / zip)) << zip;
    EXPECT_EQ(fs::last_write_time(dl() / zip), kArchiveTime) << zip;
  }
  EXPECT_FALSE(fs::exists(dl() / "A.ARC"));
  EXPECT_FALSE(fs::exists(dl() / "B.ZOO"));
  EXPECT_TRUE(fs::exists(read_only));  // it could not be deleted; its ZIP stands beside it
  // D:'s current directory is back from the work directory after the ZOO step, so the work
  // directory goes at the end.
  EXPECT_FALSE(fs::exists(other.path() / "WORK" / "TMP$DRU"));
  EXPECT_FALSE(fs::exists(other.path() / "WORK" / "VORT_BAD.LOG"));
}

// A read-only archive cannot be deleted: every run that converts it again says that it stays,
// and its ZIP holds it all the same.
TEST_F(Conversion, AReadOnlyArchiveSaysThatItStaysInEveryRun) {
  const fs::path read_only = Put("ARC/STORE.ARC", "R.ARC");
  fs::permissions(read_only, fs::perms::owner_read);
  const std::string bytes = ReadFile(read_only);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const auto result = Vort({"R.ARC"});
    EXPECT_EQ(result.out, kBanner + Progress("R.ARC") + "Done.\r\n" + Closing(1));
    EXPECT_EQ(result.err,
              "C:\\DL\\R.ARC stays: it is read-only; its ZIP C:\\DL\\R.ZIP holds all of it\r\n");
    EXPECT_EQ(ReadFile(read_only), bytes);
    EXPECT_TRUE(ZipTestsGood(dl() / "R.ZIP"));
    EXPECT_FALSE(fs::exists(temp() / "VORT_BAD.LOG"));
  }
}

TEST_F(Conversion, AnArchiveNamedTwiceIsConvertedOnceAndAFailureIsTriedAgain) {
  Put("ARC/STORE.ARC", "OLD.ARC");
  Put("ARC/damaged/BADCRC.ARC", "BAD.ARC");
  const auto result = Vort({"OLD.ARC", "*.ARC", "BAD.ARC"});
  EXPECT_EQ(result.out, kBanner + Progress("OLD.ARC") + "Done.\r\n" + Progress("BAD.ARC") +
                            "Error.\r\n" + Progress("BAD.ARC") + "Error.\r\n" + Closing(1));
  ExpectLogLines(Log(), {"BAD.ARC", "BAD.ARC"});
}

// What an earlier run left in the work directory is removed before an archive is unpacked;
// a link there is removed as a link, and what it leads to stays as it was.
TEST_F(Conversion, ALinkInTheWorkDirectoryIsNeverFollowed) {
  TempDir elsewhere;
  elsewhere.Write("KEEP.TXT", "the user's own file");
  fs::create_directories(work());
  fs::create_directory_symlink(elsewhere.path(), work() / "LINK");
  std::ofstream(work() / "STALE.TXT") << "left by an earlier run";
  Put("ARC/STORE.ARC", "OLD.ARC");
  const auto result = Vort();
  EXPECT_EQ(result.out, kBanner + Progress("OLD.ARC") + "Done.\r\n" + Closing(1));
  EXPECT_EQ(ReadFile(elsewhere.path() / "KEEP.TXT"), "the user's own file");
  std::vector<std::string> names;
  for (const ZipMember& member : ZipMembers(dl() / "OLD.ZIP")) names.push_back(member.name);
  EXPECT_EQ(names, std::vector<std::string>{"LICENSE"});
}

TEST_F(Conversion, CommandLinesReachTheInterpreterExactly) {
  TempDir e;
  const fs::path record = e.path() / "record.txt";
  e.Write("REC.SH", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(e.path() / "REC.SH", fs::perms::owner_exec, fs::perm_options::add);
  // Each begins with its format's marker; the interpreter only records the lines.
  for (const char* name : {"OLD.ARC", "OLD.PAK"}) Put("ARC/STORE.ARC", name);
  Put("ZOO/STORE.ZOO", "OLD.ZOO");
  std::ofstream(dl() / "OLD.MD", std::ios::binary) << "MDmd and no more";
  TempDir d;
  fs::create_directories(d.path() / "TEMP");
  const auto result = Vort({}, {{"DOS_DRIVES", "C=" + root().string() + ";D=" + d.path().string() +
                                                   ";E=" + e.path().string()},
                                {"VORT", "D:\\TEMP"},
                                {"COMSPEC", "E:\\REC.SH"}});
  const std::string zip = "/C PKZIP -m -eb4 -ea4 C:\\DL\\OLD.ZIP D:\\TEMP\\TMP$DRU\\*.* > NUL\n";
  EXPECT_EQ(ReadFile(record), "/C PKUNPAK C:\\DL\\OLD.ARC D:\\TEMP\\TMP$DRU > NUL\n" + zip +
                                  "/C MDCD d C:\\DL\\OLD.MD D:\\TEMP\\TMP$DRU > NUL\n" + zip +
                                  "/C PAK e C:\\DL\\OLD.PAK D:\\TEMP\\TMP$DRU > NUL\n" + zip +
                                  "/C ZOO x C:\\DL\\OLD.ZOO >NUL\n" + zip);
  EXPECT_EQ(result.out, kBanner + Progress("OLD.ARC") + "Error.\r\n" + Progress("OLD.MD") +
                            "Error.\r\n" + Progress("OLD.PAK") + "Error.\r\n" +
                            Progress("OLD.ZOO") + "Error.\r\n" + Closing(0));
}

// An unpack step that leaves a directory in the work directory is followed by a zip step
// that takes the tree with its paths.
TEST_F(Conversion, AWorkDirectoryWithADirectoryIsZippedWithItsTree) {
  TempDir e;
  const fs::path record = e.path() / "record.txt";
  e.Write("REC.SH", "#!/bin/sh\ncase \"$1\" in *PKUNPAK*) mkdir '" + (work() / "SUB").string() +
                        "';; esac\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(e.path() / "REC.SH", fs::perms::owner_exec, fs::perm_options::add);
  Put("ARC/STORE.ARC", "OLD.ARC");
  const auto result = Vort({}, {{"DOS_DRIVES", "C=" + root().string() + ";E=" + e.path().string()},
                                {"COMSPEC", "E:\\REC.SH"}});
  EXPECT_EQ(ReadFile(record),
            "/C PKUNPAK C:\\DL\\OLD.ARC C:\\TEMP\\TMP$DRU > NUL\n"
            "/C PKZIP -m -r -p -eb4 -ea4 C:\\DL\\OLD.ZIP C:\\TEMP\\TMP$DRU\\*.* > NUL\n");
  EXPECT_EQ(result.out, kBanner + Progress("OLD.ARC") + "Error.\r\n" + Closing(0));
  EXPECT_FALSE(fs::exists(work()));  // emptied after the failure, and removed at the end
}

// Ctrl-C while a command runs (here the interpreter of COMSPEC sends it to vort, as a terminal
// sends it to its foreground processes) ends the run at its next safe point, with the archive
// and the work directory as they were.
TEST_F(Conversion, CtrlCDuringACommandEndsTheRunAndKeepsTheArchive) {
  TempDir e;
  e.Write("INT.SH", "#!/bin/sh\nkill -INT $PPID\n");
  fs::permissions(e.path() / "INT.SH", fs::perms::owner_exec, fs::perm_options::add);
  const std::string before = ReadFile(Put("ARC/STORE.ARC", "OLD.ARC"));
  const auto result = Vort({}, {{"DOS_DRIVES", "C=" + root().string() + ";E=" + e.path().string()},
                                {"COMSPEC", "E:\\INT.SH"}});
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_EQ(result.out, kBanner + "OLD.ARC        Un-archiving.  ^C\r\n");
  EXPECT_EQ(ReadFile(dl() / "OLD.ARC"), before);
  EXPECT_FALSE(fs::exists(dl() / "OLD.ZIP"));
  EXPECT_TRUE(fs::is_empty(work()));
}

}  // namespace

namespace {

// No real MDCD archive is known: these are built around the LZW stream and the stored data
// of real ZOO members, as MDCD lays members out.
TEST_F(Conversion, MdcdArchivesBuiltFromRealStreams) {
  const auto lzw = mdcd_test::FirstZooMember("ZOO/DEFAULT.ZOO");
  const auto stored = mdcd_test::FirstZooMember("ZOO/STORE.ZOO");
  const std::vector<uint8_t> good = mdcd_test::Archive(
      {mdcd_test::FromZoo(lzw, "LICENSE"), mdcd_test::FromZoo(stored, "STORED.TXT")});
  std::vector<uint8_t> flipped = mdcd_test::Archive({mdcd_test::FromZoo(lzw, "LICENSE")});
  flipped[122 + 100] ^= 0x01;
  for (const auto& [name, bytes] : {std::pair{"GOOD.MD", good}, std::pair{"FLIPPED.MD", flipped}}) {
    std::ofstream(dl() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    fs::last_write_time(dl() / name, kArchiveTime);
  }
  const auto result = Vort();
  EXPECT_EQ(result.out, kBanner + Progress("FLIPPED.MD") + "Error.\r\n" + Progress("GOOD.MD") +
                            "Done.\r\n" + Closing(1));
  EXPECT_TRUE(fs::exists(dl() / "FLIPPED.MD"));
  EXPECT_FALSE(fs::exists(dl() / "FLIPPED.ZIP"));
  ExpectLogLines(Log(), {"FLIPPED.MD"});
  const auto manifest = ReadManifest();
  const std::vector<ZipMember> zipped = ZipMembers(dl() / "GOOD.ZIP");
  ASSERT_EQ(zipped.size(), 2u);
  EXPECT_EQ(zipped[0].name, "LICENSE");
  EXPECT_EQ(zipped[0].sha256_prefix, manifest.at("ZOO/DEFAULT.ZOO")[0].sha256_prefix);
  EXPECT_EQ(zipped[0].date_time, manifest.at("ZOO/DEFAULT.ZOO")[0].date_time);
  EXPECT_EQ(zipped[1].name, "STORED.TXT");
  EXPECT_EQ(zipped[1].sha256_prefix, manifest.at("ZOO/STORE.ZOO")[0].sha256_prefix);
  EXPECT_EQ(fs::last_write_time(dl() / "GOOD.ZIP"), kArchiveTime);
}

}  // namespace

namespace {

// What the work directory holds when a word starts using it is set aside, never removed:
// archives that lie there, an earlier run's leftovers, a user's files.
TEST_F(Conversion, WhatTheWorkDirectoryHeldIsSetAside) {
  fs::create_directories(work() / "SUB");
  for (const fs::path& place : {work() / "IN.ARC", work() / "SUB" / "DEEP.ARC"}) {
    fs::copy_file(kFixtures / "ARC" / "STORE.ARC", place);
    fs::permissions(place, fs::perms::owner_write, fs::perm_options::add);
  }
  std::ofstream(work() / "NOTES.TXT") << "a user's notes";
  Put("ARC/CPM.ARC", "CPM.ARC");
  const auto result = Vort({"C:\\TEMP\\TMP$DRU\\*.ARC", "CPM.ARC"});
  EXPECT_EQ(result.out, kBanner + Progress("IN.ARC") + "Error.\r\n" + Progress("CPM.ARC") +
                            "Done.\r\n" + Closing(1));
  EXPECT_EQ(
      result.err,
      "C:\\TEMP\\TMP$DRU\\IN.ARC: lies in the work directory C:\\TEMP\\TMP$DRU, where it cannot be "
      "unpacked\r\nvort: 1 archive not converted; see " +
          (temp() / "VORT_BAD.LOG").string() + "\r\n");
  EXPECT_EQ(result.exit_code, 1);
  const fs::path aside = temp() / "TMP$DRU.001";
  EXPECT_TRUE(fs::exists(aside / "IN.ARC"));
  EXPECT_TRUE(fs::exists(aside / "SUB" / "DEEP.ARC"));
  EXPECT_EQ(ReadFile(aside / "NOTES.TXT"), "a user's notes");
  ExpectLogLines(Log(), {"IN.ARC"});
}

// Run from inside the work directory, nothing there can be set aside: nothing is unpacked.
TEST_F(Conversion, RunFromInsideTheWorkDirectoryKeepsEverything) {
  fs::create_directories(work());
  fs::copy_file(kFixtures / "ARC" / "STORE.ARC", work() / "X.ARC");
  fs::permissions(work() / "X.ARC", fs::perms::owner_write, fs::perm_options::add);
  Put("ARC/CPM.ARC", "Y.ARC");
  testing_support::ProcessRun run = Shelf::Run({"*.*", "..\\..\\DL\\*.*"});
  run.cwd = work();
  const auto result = testing_support::RunHostProgram(run);
  EXPECT_EQ(result.out, kBanner + Progress("X.ARC") + "Error.\r\n" + Progress("Y.ARC") +
                            "Error.\r\n" + Closing(0));
  EXPECT_EQ(result.err,
            "C:\\TEMP\\TMP$DRU\\X.ARC: lies in the work directory C:\\TEMP\\TMP$DRU, where it "
            "cannot be unpacked\r\n"
            "C:..\\..\\DL\\Y.ARC: the work directory C:\\TEMP\\TMP$DRU holds files from before "
            "this run that cannot be set aside\r\nvort: 2 archives not converted; see " +
                (temp() / "VORT_BAD.LOG").string() + "\r\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(fs::exists(work() / "X.ARC"));
  EXPECT_TRUE(fs::exists(dl() / "Y.ARC"));
}

// A VORT directory that is not there: the ZOO step's change of directory is the first
// thing that fails, and it ends the run.
TEST_F(Conversion, AMissingWorkDirectoryEndsTheRunAtTheZooStep) {
  Put("ZOO/SAMPLE.ZOO", "SAMPLE.ZOO");
  const auto result = Vort({}, {{"VORT", "C:\\NOPE"}});
  EXPECT_EQ(result.exit_code, 3);
  const std::string expected =
      kBanner + "SAMPLE.ZOO     Un-ZOOing.     \r\nPath not found in module VORT     at address ";
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  EXPECT_TRUE(fs::exists(dl() / "SAMPLE.ZOO"));
}

}  // namespace

namespace {

// Every file that unzip takes out of the ZIP, by name.
std::map<std::string, std::string> Unzipped(const fs::path& zip) {
  TempDir out;
  testing_support::RunHostProgram(
      {.program = "/usr/bin/unzip", .arguments = {"-q", zip.string(), "-d", out.path().string()}});
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(out.path()))
    files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

// Names that the zipper could take for its options reach the ZIP as names, and what vort
// is given on standard input goes nowhere.
TEST_F(Conversion, MemberNamesThatLookLikeOptionsAreMembers) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"-", "a dash"}, {"-0", "zero"}, {"-@", "names"}, {"-TT", "test"}, {"A.TXT", "a"}};
  std::ofstream(dl() / "D.ARC", std::ios::binary) << StoredArc(members);
  const fs::path input = temp() / "INPUT";
  std::ofstream(input) << "INJECTED\n";
  testing_support::ProcessRun run = Shelf::Run();
  run.stdin_path = input;
  const auto result = testing_support::RunHostProgram(run);
  fs::remove(input);
  EXPECT_EQ(result.out, kBanner + Progress("D.ARC") + "Done.\r\n" + Closing(1));
  std::map<std::string, std::string> expected(members.begin(), members.end());
  EXPECT_EQ(Unzipped(dl() / "D.ZIP"), expected);
}

// ARC holds no paths: CP/M archives name members "A/P000.BAS". Each reaches the ZIP whole,
// with "_" for the character a DOS name cannot hold, as nomarch writes it.
TEST_F(Conversion, ASlashInAnArcMemberNameBecomesAnUnderscore) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"A/P000.BAS", "10 PRINT \"USER A\"\r\n"},
      {"B/P000.BAS", "10 PRINT \"USER B\"\r\n"},
      {"CCP\\M-05.88", "a backslash"}};
  std::ofstream(dl() / "CPM.ARC", std::ios::binary) << StoredArc(members);
  const auto result = Vort();
  EXPECT_EQ(result.out, kBanner + Progress("CPM.ARC") + "Done.\r\n" + Closing(1));
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(dl() / "CPM.ARC"));
  EXPECT_EQ(Unzipped(dl() / "CPM.ZIP"),
            (std::map<std::string, std::string>{{"A_P000.BAS", members[0].second},
                                                {"B_P000.BAS", members[1].second},
                                                {"CCP_M-05.88", members[2].second}}));
  for (const ZipMember& member : ZipMembers(dl() / "CPM.ZIP"))
    EXPECT_EQ(member.date_time, "1993-04-05 06:07:08") << member.name;
}

// An older ZIP whose comment holds something like an end record: unzip takes it for an
// empty ZIP, and so would a ZIP rebuilt from it; the conversion fails instead, and the ZIP
// stays as it was.
TEST_F(Conversion, AnOlderZipWithATrickyCommentKeepsItsMembers) {
  MakeZip(dl() / "T.ZIP", "KEEP.TXT", "kept");
  std::string zip = ReadFile(dl() / "T.ZIP");
  const std::string fake_end = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip[zip.size() - 2] = static_cast<char>(fake_end.size());  // the comment's length
  zip += fake_end;
  std::ofstream(dl() / "T.ZIP", std::ios::binary) << zip;
  std::ofstream(dl() / "T.ARC", std::ios::binary) << StoredArc({{"NEW.TXT", "new"}});
  const auto result = Vort();
  EXPECT_EQ(result.out, kBanner + Progress("T.ARC") + "Error.\r\n" + Closing(0));
  EXPECT_EQ(ReadFile(dl() / "T.ZIP"), zip);
  EXPECT_TRUE(fs::exists(dl() / "T.ARC"));
}

TEST_F(Conversion, NothingIsWrittenOnAWriteProtectedDriveOrThroughALinkOutOfIt) {
  TempDir d;  // D: is write-protected
  std::ofstream(d.path() / "P.ARC", std::ios::binary) << StoredArc({{"A.TXT", "a"}});
  TempDir outside;  // L.ZIP on C: leads out of the drive
  MakeZip(outside.path() / "OUT.ZIP", "OUT.TXT", "outside");
  fs::create_symlink(outside.path() / "OUT.ZIP", dl() / "L.ZIP");
  std::ofstream(dl() / "L.ARC", std::ios::binary) << StoredArc({{"B.TXT", "b"}});
  const std::string out_zip = ReadFile(outside.path() / "OUT.ZIP");
  const auto result = Vort({"L.ARC", "D:*.ARC"},
                           {{"DOS_DRIVES", "C=" + root().string() + ";D:ro=" + d.path().string()}});
  EXPECT_TRUE(
      result.out.starts_with(kBanner + Progress("L.ARC") + "Error.\r\n" + Progress("P.ARC")))
      << result.out;
  EXPECT_EQ(ReadFile(outside.path() / "OUT.ZIP"), out_zip);
  EXPECT_TRUE(fs::is_symlink(dl() / "L.ZIP"));
  EXPECT_TRUE(fs::exists(dl() / "L.ARC"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(d.path()), {}),
            std::vector<fs::path>{d.path() / "P.ARC"});
}

}  // namespace

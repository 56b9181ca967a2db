// The ZIP step as the real vort binary takes it: ZIPs that unzip, 7-Zip, Python's zipfile
// and bsdtar read alike, with each file's name, bytes and DOS date and time and as made on
// MS-DOS; the modes of new and older ZIPs; failures that say what failed and why; and two
// runs that add to one older ZIP at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/digest.h"
#include "tests/support/lines.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunHostProgram;
using testing_support::TempDir;

// Bytes read as Latin-1, in UTF-8.
std::string Latin1AsUtf8(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | byte >> 6));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// C: is a temporary directory; vort runs in C:\DL with its work directory under C:\TEMP.
class ZipStep : public ::testing::Test, protected e2e::Shelf {
 protected:
  void PutArc(const std::string& name,
              const std::vector<std::pair<std::string, std::string>>& members) const {
    std::ofstream(dl() / name, std::ios::binary) << e2e::StoredArc(members);
  }
};

struct SourceFile {
  std::string name;
  std::string bytes;
  std::string stamp;  // its local time, "YYYY-MM-DD hh:mm:ss", on the two-second steps of DOS
};

// Text that deflates, noise that deflate does not shrink (above and below libzip's buffer of
// 8 KiB), an empty file; in winter and in summer time.
std::vector<SourceFile> SourceFiles() {
  std::mt19937 random(19930405);
  std::string text;
  for (int line = 0; text.size() < 30000; ++line)
    text += "line " + std::to_string(line * 7 % 1000) + " of the text\r\n";
  auto noise = [&](size_t count) {
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
  };
  return {{"TEXT.TXT", text, "1995-01-07 08:09:10"},
          {"NOISE.BIN", noise(20000), "1995-07-07 22:59:58"},
          {"SMALL.BIN", noise(3000), "2004-03-28 03:30:00"},
          {"EMPTY.TXT", "", "1980-01-01 00:00:00"}};
}

// One line a member of each reader, "name|size|sha256|date time" plus what the reader says
// about the system that made it.
std::vector<std::string> PythonView(const fs::path& zip) {
  return testing_support::Lines(
      RunHostProgram(
          {.program = "/usr/bin/python3",
           .arguments = {"-c",
                         "import sys, zipfile, hashlib\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                         "  data = zipfile.ZipFile(sys.argv[1]).read(i)\n"
                         "  print(i.filename, len(data), hashlib.sha256(data).hexdigest(),\n"
                         "        '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time,\n"
                         "        'system', i.create_system, 'attributes', i.external_attr,"
                         " sep='|')",
                         zip.string()}})
          .out);
}

std::vector<std::string> SevenZipView(const fs::path& zip) {
  const auto listing =
      RunHostProgram({.program = "/usr/bin/7z", .arguments = {"l", "-slt", zip.string()}});
  std::vector<std::string> view;
  std::map<std::string, std::string> fields;
  for (const std::string& line : testing_support::Lines(listing.out + "\n")) {
    const size_t equals = line.find(" = ");
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 3);
    } else if (fields.count("Host OS")) {
      const std::string name = fields["Path"];
      const std::string bytes =
          RunHostProgram({.program = "/usr/bin/7z", .arguments = {"e", "-so", zip.string(), name}})
              .out;
      view.push_back(name + "|" + std::to_string(bytes.size()) + "|" +
                     testing_support::Sha256Hex(bytes) + "|" + fields["Modified"] + "|system|" +
                     fields["Host OS"]);
      fields.clear();
    } else {
      fields.clear();
    }
  }
  return view;
}

// bsdtar takes the files out, with their times as local times.
std::vector<std::string> BsdtarView(const fs::path& zip, const std::string& zone) {
  TempDir out;
  RunHostProgram({.program = "/usr/bin/bsdtar",
                  .arguments = {"-xf", zip.string(), "-C", out.path().string()},
                  .environment = {{"TZ", zone}}});
  std::vector<std::string> view;
  for (const std::string& name : testing_support::Lines(RunHostProgram(
                                                            {.program = "/usr/bin/bsdtar",
                      .arguments = {"-tf", zip.string()}}).out)) {
    const fs::path file = out.path() / name;
    const std::string bytes = ReadFile(file);
    const std::string stamp =
        RunHostProgram({.program = "/usr/bin/date",
                        .arguments = {"-r", file.string(), "+%Y-%m-%d %H:%M:%S"},
                        .environment = {{"TZ", zone}}})
            .out;
    view.push_back(name + "|" + std::to_string(bytes.size()) + "|" +
                   testing_support::Sha256Hex(bytes) + "|" + stamp.substr(0, stamp.find('\n')));
  }
  return view;
}

// The files packed by Debian's arc under a time zone and converted under the same zone read
// alike in every reader: the file's name, bytes, and local date and time, made on MS-DOS.
TEST_F(ZipStep, TheZipsReadAlikeInEveryReader) {
  for (const std::string zone : {"UTC", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    TempDir source;
    std::vector<std::string> arc_words = {"a", (dl() / "X.ARC").string()};
    for (const SourceFile& file : SourceFiles()) {
      source.Write(file.name, file.bytes);
      RunHostProgram({.program = "/usr/bin/touch",
                      .arguments = {"-d", file.stamp, (source.path() / file.name).string()},
                      .environment = {{"TZ", zone}}});
      arc_words.push_back(file.name);
    }
    ASSERT_EQ(RunHostProgram({.program = "/usr/bin/arc",
                              .arguments = arc_words,
                              .cwd = source.path(),
                              .environment = {{"TZ", zone}}})
                  .exit_code,
              0);
    const auto result = Vort({}, {{"TZ", zone}});
    EXPECT_EQ(result.out, e2e::kBanner +
                              "X.ARC          Un-archiving.  ZIPing.  Setting Date and Time.  "
                              "Done.\r\n" +
                              e2e::Closing(1));
    EXPECT_EQ(result.err, "");
    const fs::path zip = dl() / "X.ZIP";
    EXPECT_EQ(RunHostProgram({.program = "/usr/bin/unzip", .arguments = {"-t", "-q", zip.string()}})
                  .exit_code,
              0);
    EXPECT_EQ(
        RunHostProgram({.program = "/usr/bin/7z", .arguments = {"t", zip.string()}}).exit_code, 0);

    std::vector<std::string> python, seven, bsdtar;
    for (const SourceFile& file : SourceFiles()) {
      const std::string seen = file.name + "|" + std::to_string(file.bytes.size()) + "|" +
                               testing_support::Sha256Hex(file.bytes) + "|" + file.stamp;
      python.push_back(seen + "|system|0|attributes|0");
      seven.push_back(seen + "|system|FAT");
      bsdtar.push_back(seen);
    }
    for (auto* view : {&python, &seven, &bsdtar}) std::sort(view->begin(), view->end());
    auto sorted = [](std::vector<std::string> view) {
      std::sort(view.begin(), view.end());
      return view;
    };
    EXPECT_EQ(sorted(PythonView(zip)), python);
    EXPECT_EQ(sorted(SevenZipView(zip)), seven);
    EXPECT_EQ(sorted(BsdtarView(zip, zone)), bsdtar);
    fs::remove(zip);
  }
}

// Every name converts, and unzip, 7-Zip, bsdtar and Python's zipfile show it alike, as its
// maker meant it: a DOS name (which the unpacker gives a name that fits one, in upper case)
// in the DOS code page, whatever its bytes; a long name in UTF-8 where it is UTF-8, else in
// the code page too.
TEST_F(ZipStep, EveryNameConvertsAndReadsAsItsMakerMeantIt) {
  struct Case {
    std::string given;  // to arc
    std::string shown;  // in UTF-8
  };
  const std::vector<Case> cases = {
      {"m\xC3\xBCsik x.txt", "m\xC3\xBCsik x.txt"},
      {"caf\xC3\xA9.txt", "CAF\xE2\x94\x9C\xE2\x8C\x90.TXT"},
      {"CAF\xC3\xA9.TXT", "CAF\xE2\x94\x9C\xE2\x8C\x90.TXT"},
      {"caf\xE9 x.txt", "caf\xCE\x98 x.txt"},
      {".profile", ".profile"},
      {"PLAIN.TXT", "PLAIN.TXT"},
  };
  const std::map<std::string, std::string> utf8 = {{"LC_ALL", "C.UTF-8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir source;
    source.Write(c.given, "the file " + c.given);
    ASSERT_EQ(RunHostProgram({.program = "/usr/bin/arc",
                              .arguments = {"a", (dl() / "X.ARC").string(), c.given},
                              .cwd = source.path()})
                  .exit_code,
              0);
    const auto result = Vort();
    EXPECT_EQ(result.err, "");
    const std::string zip = (dl() / "X.ZIP").string();
    EXPECT_EQ(RunHostProgram(
                  {.program = "/usr/bin/unzip", .arguments = {"-Z1", zip}, .environment = utf8})
                  .out,
              c.shown + "\n");
    EXPECT_EQ(RunHostProgram(
                  {.program = "/usr/bin/bsdtar", .arguments = {"-tf", zip}, .environment = utf8})
                  .out,
              c.shown + "\n");
    const std::string seven =
        RunHostProgram(
            {.program = "/usr/bin/7z", .arguments = {"l", "-slt", zip}, .environment = utf8})
            .out;
    EXPECT_NE(seven.find("\nPath = " + c.shown + "\n"), std::string::npos) << seven;
    EXPECT_EQ(RunHostProgram(
                  {.program = "/usr/bin/python3",
                   .arguments = {"-c",
                                 "import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "for n in z.namelist(): print(n, z.read(n).decode('latin-1'))",
                                 zip},
                   .environment = utf8})
                  .out,
              c.shown + " the file " + Latin1AsUtf8(c.given) + "\n");
    EXPECT_EQ(RunHostProgram({.program = "/usr/bin/unzip", .arguments = {"-tq", zip}}).exit_code,
              0);
    fs::remove(dl() / "X.ZIP");
    fs::remove(dl() / "X.ARC");
  }
}

// ZIPs of 65,535 members and more, from one archive or an older ZIP and an archive: they get
// a ZIP64 end record, which every reader reads, and a ZIP of fewer gets none.
TEST_F(ZipStep, AZipOf65535MembersOrMoreGetsAZip64EndRecordAndOnlyThen) {
  struct Case {
    size_t older;  // members of an older ZIP made by Python's zipfile
    size_t added;  // members of the archive
    bool zip64;
  };
  for (const Case& c : std::vector<Case>{{65533, 1, false}, {65534, 1, true}, {0, 65535, true}}) {
    SCOPED_TRACE(std::to_string(c.older) + " + " + std::to_string(c.added));
    const fs::path zip = dl() / "X.ZIP";
    if (c.older > 0) {
      ASSERT_EQ(RunHostProgram({.program = "/usr/bin/python3",
                                .arguments = {"-c",
                                              "import sys, zipfile\n"
                                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                              "  for i in range(int(sys.argv[2])):\n"
                                              "    z.writestr('O%07d.TXT' % i, '')",
                                              zip.string(), std::to_string(c.older)}})
                    .exit_code,
                0);
    }
    std::vector<std::pair<std::string, std::string>> members;
    for (size_t i = 0; i < c.added; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "A%07zu.TXT", i);
      members.emplace_back(name, i % 2 == 0 ? "" : name);
    }
    PutArc("X.ARC", members);
    const auto result = Vort();
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(dl() / "X.ARC"));
    const std::string bytes = ReadFile(zip);
    ASSERT_GT(bytes.size(), 42u);
    EXPECT_EQ(bytes.substr(bytes.size() - 42, 4) == "PK\x06\x07", c.zip64);
    EXPECT_EQ(
        RunHostProgram({.program = "/usr/bin/unzip", .arguments = {"-tq", zip.string()}}).exit_code,
        0);
    EXPECT_EQ(
        RunHostProgram({.program = "/usr/bin/7z", .arguments = {"t", zip.string()}}).exit_code, 0);
    EXPECT_EQ(RunHostProgram({.program = "/usr/bin/python3",
                              .arguments = {"-c",
                                            "import sys, zipfile\n"
                                            "z = zipfile.ZipFile(sys.argv[1])\n"
                                            "print(len(z.namelist()))",
                                            zip.string()}})
                  .out,
              std::to_string(c.older + c.added) + "\n");
    fs::remove(zip);
  }
}

// An archive's members behind an older ZIP of more than 4 GiB: their places take ZIP64
// fields, and so does the central directory's, and every reader finds them there.
TEST_F(ZipStep, MembersBehindAnOlderZipOfMoreThan4GiBGetZip64Places) {
  if (std::getenv("VORT_BIG_ZIPS") == nullptr)
    GTEST_SKIP() << "set VORT_BIG_ZIPS=1 to run it: it needs 9 GiB of disk and about a "
                    "minute";
  const fs::path zip = dl() / "X.ZIP";
  {
    TempDir scratch;
    fs::resize_file(scratch.Write("BIG.BIN", ""), (uint64_t{4} << 30) + 12345);
    scratch.Write("OLD.TXT", "an older member");
    ASSERT_EQ(RunHostProgram({.program = "/usr/bin/zip",
                              .arguments = {"-q", "-0", zip.string(), "BIG.BIN", "OLD.TXT"},
                              .cwd = scratch.path()})
                  .exit_code,
              0);
  }
  // The older directory's place, where the new member's record goes.
  const std::string older_directory =
      RunHostProgram({.program = "/usr/bin/python3",
                      .arguments = {"-c",
                                    "import sys, zipfile\n"
                                    "print(zipfile.ZipFile(sys.argv[1]).start_dir)",
                                    zip.string()}})
          .out;
  ASSERT_GT(std::stoull(older_directory), uint64_t{4} << 30);
  PutArc("X.ARC", {{"NEW.TXT", "a new member"}});
  const auto result = Vort();
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(dl() / "X.ARC"));
  const auto listed = RunHostProgram(
      {.program = "/usr/bin/python3",
       .arguments = {"-c",
                     "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "new = z.getinfo('NEW.TXT')\n"
                     "print(len(z.namelist()), z.read(new).decode(), new.header_offset)",
                     zip.string()}});
  EXPECT_EQ(listed.out, "3 a new member " + older_directory) << listed.err;
  EXPECT_EQ(RunHostProgram({.program = "/usr/bin/unzip",
                            .arguments = {"-tq", zip.string(), "NEW.TXT", "OLD.TXT"}})
                .exit_code,
            0);
  EXPECT_EQ(RunHostProgram({.program = "/usr/bin/7z", .arguments = {"t", zip.string(), "NEW.TXT"}})
                .exit_code,
            0);
}

// An archive whose host name is as long as a name can be, beside a ZIP of its name and
// without: the ZIP is made, and then added to, and nothing else stays beside it.
TEST_F(ZipStep, AZipOfTheLongestNameIsMadeAndAddedTo) {
  for (const size_t length : {249, 255}) {
    SCOPED_TRACE(length);
    const std::string stem(length - 4, 'd');
    for (const char* member : {"FIRST.TXT", "SECOND.TXT"}) {
      PutArc(stem + ".arc", {{member, member}});
      const auto result = Vort();
      EXPECT_EQ(result.out,
                e2e::kBanner + e2e::Progress("DDDDDD~1.ARC") + "Done.\r\n" + e2e::Closing(1));
      EXPECT_EQ(result.err, "");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dl())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{stem + ".zip"});
    EXPECT_EQ(testing_support::Lines(
                  RunHostProgram({.program = "/usr/bin/unzip",
                                  .arguments = {"-Z1", (dl() / (stem + ".zip")).string()}})
                      .out),
              (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT"}));
    fs::remove(dl() / (stem + ".zip"));
  }
}

TEST_F(ZipStep, ANewZipGetsTheModeOfTheUmaskAndAnOlderOneKeepsItsOwn) {
  PutArc("NEW.ARC", {{"A.TXT", "a"}});
  PutArc("OLD.ARC", {{"B.TXT", "b"}});
  {
    TempDir scratch;
    scratch.Write("C.TXT", "c");
    ASSERT_EQ(RunHostProgram({.program = "/usr/bin/zip",
                              .arguments = {"-q", (dl() / "OLD.ZIP").string(), "C.TXT"},
                              .cwd = scratch.path()})
                  .exit_code,
              0);
  }
  chmod((dl() / "OLD.ZIP").c_str(), 0604);
  const mode_t saved = umask(022);
  const auto result = Vort();
  umask(saved);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing_support::ModeOf(dl() / "NEW.ZIP"), 0644u);
  EXPECT_EQ(testing_support::ModeOf(dl() / "OLD.ZIP"), 0604u);
  EXPECT_EQ(
      testing_support::Lines(RunHostProgram({.program = "/usr/bin/unzip",
                                             .arguments = {"-Z1", (dl() / "OLD.ZIP").string()}})
                                 .out),
      (std::vector<std::string>{"C.TXT", "B.TXT"}));
}

uLong ZlibCrc(const std::string& bytes) {
  return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

// The bytes of `other` with their last four changed so that their CRC-32 is that of `like`.
std::string WithCrcOf(const std::string& like, std::string other) {
  uint32_t table[256];
  uint8_t by_top[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
    by_top[c >> 24] = static_cast<uint8_t>(i);
  }
  auto crc = [&](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = (c >> 8) ^ table[(c ^ static_cast<uint8_t>(b)) & 0xFF];
    return ~c;
  };
  other.resize(other.size() - 4);
  // Back from the register that the CRC wants to the table indexes of the four bytes, then
  // forward to the bytes that give those indexes.
  uint8_t index[4];
  uint32_t state = ~crc(like);
  for (int k = 3; k >= 0; --k) {
    index[k] = by_top[state >> 24];
    state = (state ^ table[index[k]]) << 8;
  }
  uint32_t reg = ~crc(other);
  for (const uint8_t i : index) {
    other.push_back(static_cast<char>((reg ^ i) & 0xFF));
    reg = (reg >> 8) ^ table[i];
  }
  return other;
}

// Makes the ZIP with Info-ZIP zip, of one member of those bytes, with zip's options given.
void ZipOneMember(const fs::path& zip, const std::string& name, const std::string& bytes,
                  const std::vector<std::string>& options = {}) {
  TempDir scratch;
  scratch.Write(name, bytes);
  std::vector<std::string> arguments{"-q"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {zip.string(), name});
  RunHostProgram({.program = "/usr/bin/zip", .arguments = arguments, .cwd = scratch.path()});
}

// Each failure leaves the archive and what stands at the ZIP's name as they were, and PKZIP
// says on standard error what failed and why, with the ZIP's DOS name.
TEST_F(ZipStep, EachFailureSaysWhatFailedAndWhy) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& zip)> make;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a directory", [](const fs::path& zip) { fs::create_directory(zip); },
       "PKZIP: C:\\DL\\X.ZIP is a directory\r\n"},
      {"no ZIP", [](const fs::path& zip) { std::ofstream(zip) << "no ZIP at all"; },
       "PKZIP: C:\\DL\\X.ZIP is not a ZIP file that can be read\r\n"},
      {"another LICENSE",
       [](const fs::path& zip) { ZipOneMember(zip, "LICENSE", "another license"); },
       "PKZIP: C:\\DL\\X.ZIP already holds a LICENSE of other content\r\n"},
      {"another LICENSE of the same size and CRC-32",
       [](const fs::path& zip) {
         const std::string other = WithCrcOf("the license", "THE LICENSE");
         EXPECT_NE(other, "the license");
         EXPECT_EQ(ZlibCrc(other), ZlibCrc("the license"));
         ZipOneMember(zip, "LICENSE", other);
       },
       "PKZIP: C:\\DL\\X.ZIP already holds a LICENSE of other content\r\n"},
      {"a read-only ZIP",
       [](const fs::path& zip) {
         ZipOneMember(zip, "README", "read me");
         fs::permissions(zip,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "PKZIP: C:\\DL\\X.ZIP is read-only\r\n"},
      {"the LICENSE, encrypted",
       [](const fs::path& zip) {
         ZipOneMember(zip, "LICENSE", "the license", {"-P", "secret"});
       },
       "PKZIP: C:\\DL\\X.ZIP already holds a LICENSE that cannot be compared with the new one: "
       "it is encrypted\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = dl() / "X.ZIP";
    c.make(zip);
    PutArc("X.ARC", {{"LICENSE", "the license"}});
    const std::string zip_before = fs::is_directory(zip) ? "" : ReadFile(zip);
    const auto result = Vort();
    EXPECT_EQ(result.out,
              e2e::kBanner +
                  "X.ARC          Un-archiving.  ZIPing.  Setting Date and Time.  Error.\r\n" +
                  e2e::Closing(0));
    EXPECT_EQ(result.err, c.said + e2e::NotConverted(1, root() / "TEMP" / "VORT_BAD.LOG"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(ReadFile(dl() / "X.ARC"), e2e::StoredArc({{"LICENSE", "the license"}}));
    if (!fs::is_directory(zip)) {
      EXPECT_EQ(ReadFile(zip), zip_before);
    }
    fs::remove_all(zip);
    fs::remove(dl() / "X.ARC");
  }
}

// Two runs with work directories of their own convert X.ARC and X.PAK at once, both into
// the older X.ZIP: it ends up with its own member and those of both archives.
TEST_F(ZipStep, TwoRunsThatAddToOneOlderZipAtOnceLoseNothing) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    {
      TempDir scratch;
      scratch.Write("OLD.TXT", "old");
      ASSERT_EQ(RunHostProgram({.program = "/usr/bin/zip",
                                .arguments = {"-q", (dl() / "X.ZIP").string(), "OLD.TXT"},
                                .cwd = scratch.path()})
                    .exit_code,
                0);
    }
    PutArc("X.ARC", {{"ARC.TXT", "from the ARC"}});
    PutArc("X.PAK", {{"PAK.TXT", "from the PAK"}});
    fs::create_directories(root() / "T1");
    fs::create_directories(root() / "T2");
    ProcessResult arc_run, pak_run;
    std::thread arc([&] { arc_run = Vort({"X.ARC"}, {{"VORT", "C:\\T1"}}); });
    std::thread pak([&] { pak_run = Vort({"X.PAK"}, {{"VORT", "C:\\T2"}}); });
    arc.join();
    pak.join();
    EXPECT_EQ(arc_run.err + pak_run.err, "");
    std::vector<std::string> names =
        testing_support::Lines(RunHostProgram({.program = "/usr/bin/unzip",
                                               .arguments = {"-Z1", (dl() / "X.ZIP").string()}})
                                   .out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ARC.TXT", "OLD.TXT", "PAK.TXT"}));
    EXPECT_FALSE(fs::exists(dl() / "X.ARC"));
    EXPECT_FALSE(fs::exists(dl() / "X.PAK"));
    fs::remove(dl() / "X.ZIP");
  }
}

// Two runs as above, but the one of X.PAK fails: its OLD.TXT is not the older ZIP's. Its
// failure never takes the older ZIP back over the one that the other run made meanwhile.
TEST_F(ZipStep, AFailureBesideAnotherRunLeavesThatRunsZip) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    {
      TempDir scratch;
      scratch.Write("OLD.TXT", "old");
      ASSERT_EQ(RunHostProgram({.program = "/usr/bin/zip",
                                .arguments = {"-q", (dl() / "X.ZIP").string(), "OLD.TXT"},
                                .cwd = scratch.path()})
                    .exit_code,
                0);
    }
    PutArc("X.ARC", {{"ARC.TXT", "from the ARC"}});
    PutArc("X.PAK", {{"OLD.TXT", "not the older one"}});
    fs::create_directories(root() / "T1");
    fs::create_directories(root() / "T2");
    ProcessResult arc_run, pak_run;
    std::thread arc([&] { arc_run = Vort({"X.ARC"}, {{"VORT", "C:\\T1"}}); });
    std::thread pak([&] { pak_run = Vort({"X.PAK"}, {{"VORT", "C:\\T2"}}); });
    arc.join();
    pak.join();
    EXPECT_EQ(arc_run.err, "");
    EXPECT_EQ(pak_run.err, "PKZIP: C:\\DL\\X.ZIP already holds a OLD.TXT of other content\r\n" +
                               e2e::NotConverted(1, root() / "T2" / "VORT_BAD.LOG"));
    EXPECT_EQ(pak_run.exit_code, 1);
    std::vector<std::string> names =
        testing_support::Lines(RunHostProgram({.program = "/usr/bin/unzip",
                                               .arguments = {"-Z1", (dl() / "X.ZIP").string()}})
                                   .out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ARC.TXT", "OLD.TXT"}));
    EXPECT_FALSE(fs::exists(dl() / "X.ARC"));
    EXPECT_TRUE(fs::exists(dl() / "X.PAK"));
    fs::remove(dl() / "X.ZIP");
    fs::remove(dl() / "X.PAK");
  }
}

}  // namespace

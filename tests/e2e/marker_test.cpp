// A file that its name makes an archive is one only when it begins with its format's marker:
// one without it is passed over with one line on standard error, and neither fails nor
// counts; a damaged archive that begins with its marker fails and is logged. The real vort
// on real files, exact bytes of both outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/archive/mdcd_builder.h"
#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/stored_zoo.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// VORT_FIXTURES has to come from the build as a string literal; without it this file does not
// compile.
const fs::path kFixtures = VORT_FIXTURES;

// Decides every expectation of the first test. Converted: exit code 0, the archive gone and a ZIP
// in its place. Passed over: also exit code 0, but the file stays and there is neither a ZIP nor a
// log. Failed: exit code 1, the file stays and the log names it.
enum class Outcome { kConverted, kPassedOver, kFailed };

struct Case {
  const char* what;
  // Needs a dot, and only one: the test takes what stands before the first dot as the ZIP's name.
  std::string name;   // in C:\DL
  std::string bytes;  // what it holds
  Outcome outcome;
  // Without the closing message about archives not converted, which the test appends itself when
  // the outcome is kFailed.
  std::string said;  // on standard error
};

std::string Fixture(const char* path) { return ReadFile(kFixtures / path); }

// The damage is one flipped bit at byte 222, well behind the marker, and the length stays the
// same. So the file still counts as an MDCD archive and fails only when its member is decoded.
std::string Mdcd(bool damaged) {
  std::vector<uint8_t> bytes =
      mdcd_test::Archive({mdcd_test::FromZoo(mdcd_test::FirstZooMember("ZOO/DEFAULT.ZOO"), "A")});
  if (damaged) bytes[122 + 100] ^= 0x01;
  return std::string(bytes.begin(), bytes.end());
}

// ZOO's text without its tag at offset 20.
std::string ZooTextWithoutTag() {
  std::string zoo = e2e::StoredZoo({{"", "A.TXT", "a"}});
  // No byte of the tag FDC4A7DC is zero, so clearing one of its four bytes is enough to spoil it,
  // while the text at the start stays.
  zoo[20] = '\0';
  return zoo;
}

// The tag without the text.
std::string ZooTagWithoutText() {
  std::string zoo = e2e::StoredZoo({{"", "A.TXT", "a"}});
  // Three bytes replace three, so the tag stays at offset 20; the lower-case letters alone must
  // make the text fail to match.
  zoo.replace(0, 3, "zoo");
  return zoo;
}

// Each format has a good archive, at least one file without the marker and a damaged archive that
// keeps it. The messages are exact and depend on the bytes built here: the PAK cut to 60 bytes
// leaves 31 after its 29 bytes of headers, the number its message states.
std::vector<Case> Cases() {
  const std::string arc = e2e::StoredArc({{"A.TXT", "a"}});
  return {
      {"an ARC", "GOOD.ARC", arc, Outcome::kConverted, ""},
      {"a text named ARC", "NOTES.ARC", "notes\r\n", Outcome::kPassedOver,
       "C:\\DL\\NOTES.ARC is passed over: it does not begin with an ARC archive's marker, the "
       "byte 1Ah\r\n"},
      {"a damaged ARC", "BAD.ARC", Fixture("ARC/damaged/BADCRC.ARC"), Outcome::kFailed,
       "PKUNPAK: C:\\DL\\BAD.ARC: LICENSE: bad CRC E763h, the header states B065h (damaged, or "
       "encrypted with a password)\r\n"},
      {"a PAK", "GOOD.PAK", Fixture("PAK/CRUNCHED.PAK"), Outcome::kConverted, ""},
      {"a ZIP named PAK", "ZIP.PAK", Fixture("ZOO/STORE.ZOO").replace(0, 4, "PK\x03\x04"),
       Outcome::kPassedOver,
       "C:\\DL\\ZIP.PAK is passed over: it does not begin with a PAK archive's marker, the byte "
       "1Ah\r\n"},
      {"a PAK cut short", "BAD.PAK", Fixture("PAK/CRUNCHED.PAK").substr(0, 60), Outcome::kFailed,
       "PAK: C:\\DL\\BAD.PAK: LICENSE: cut short: the header states 5255 packed bytes, 31 follow "
       "it\r\n"},
      {"a ZOO", "GOOD.ZOO", Fixture("ZOO/STORE.ZOO"), Outcome::kConverted, ""},
      {"ZOO's text without its tag", "TEXT.ZOO", ZooTextWithoutTag(), Outcome::kPassedOver,
       "C:\\DL\\TEXT.ZOO is passed over: it does not begin with a ZOO archive's marker, the text "
       "ZOO and the tag FDC4A7DC at offset 20\r\n"},
      {"ZOO's tag without its text", "TAG.ZOO", ZooTagWithoutText(), Outcome::kPassedOver,
       "C:\\DL\\TAG.ZOO is passed over: it does not begin with a ZOO archive's marker, the text "
       "ZOO and the tag FDC4A7DC at offset 20\r\n"},
      {"a damaged ZOO", "BAD.ZOO", Fixture("ZOO/damaged/BADCRC.ZOO"), Outcome::kFailed,
       "ZOO: C:\\DL\\BAD.ZOO: ../license: bad CRC E763h, the header states B065h\r\n"},
      {"an MDCD", "GOOD.MD", Mdcd(false), Outcome::kConverted, ""},
      {"a README.MD", "README.MD", "# vort\n\nConverts archives.\n", Outcome::kPassedOver,
       "C:\\DL\\README.MD is passed over: it does not begin with an MDCD archive's marker "
       "MDmd\r\n"},
      {"an empty file named MD", "EMPTY.MD", "", Outcome::kPassedOver,
       "C:\\DL\\EMPTY.MD is passed over: it does not begin with an MDCD archive's marker "
       "MDmd\r\n"},
      {"a damaged MDCD", "BAD.MD", Mdcd(true), Outcome::kFailed,
       "MDCD: C:\\DL\\BAD.MD: A: LZW data decodes to more than the stated 11357 bytes, and those "
       "have a bad CRC 9718h, the header states D2E0h\r\n"},
  };
}

TEST(Markers, AFileWithoutItsFormatsMarkerIsPassedOver) {
  for (const Case& c : Cases()) {
    // A new shelf for each case, so that the exit code, both outputs and the log can come from
    // this one file only.
    SCOPED_TRACE(c.what);
    e2e::Shelf shelf;
    const fs::path file = shelf.dl() / c.name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // vort starts.
    std::ofstream(file, std::ios::binary) << c.bytes;
    const std::string zip_name = c.name.substr(0, c.name.find('.')) + ".ZIP";
    const auto result = shelf.Vort();
    const bool failed = c.outcome == Outcome::kFailed;
    EXPECT_EQ(result.exit_code, failed ? 1 : 0);
    const std::string line = c.outcome == Outcome::kPassedOver ? ""
                             : c.outcome == Outcome::kConverted
                                 ? e2e::Progress(c.name) + "Done.\r\n"
                                 : e2e::Progress(c.name) + "Error.\r\n";
    // Closing counts conversions only: a failed archive shows its progress line and still gives 0.
    EXPECT_EQ(result.out,
              e2e::kBanner + line + e2e::Closing(c.outcome == Outcome::kConverted ? 1 : 0));
    EXPECT_EQ(result.err,
              c.said + (failed ? e2e::NotConverted(1, shelf.temp() / "VORT_BAD.LOG") : ""));
    EXPECT_EQ(fs::exists(file), c.outcome != Outcome::kConverted);
    if (c.outcome != Outcome::kConverted) {
      EXPECT_EQ(ReadFile(file), c.bytes);
    }
    EXPECT_EQ(fs::exists(shelf.dl() / zip_name), c.outcome == Outcome::kConverted);
    const fs::path log = shelf.temp() / "VORT_BAD.LOG";
    if (c.outcome == Outcome::kFailed) {
      // Compares only the start of the log, the name and the four characters after it: "BAD.ARC to
      // " is 7 + 4 = 11.
      EXPECT_EQ(ReadFile(log).substr(0, c.name.size() + 4), c.name + " to ");
    } else {
      EXPECT_FALSE(fs::exists(log));
    }
  }
}

// A file passed over in one run is passed over again in the next, and an archive beside it
// is converted as ever.
TEST(Markers, APassedOverFileStaysBesideTheArchivesConverted) {
  e2e::Shelf shelf;
  std::ofstream(shelf.dl() / "README.MD", std::ios::binary) << "# read me\n";
  std::ofstream(shelf.dl() / "X.ARC", std::ios::binary) << e2e::StoredArc({{"A.TXT", "a"}});
  const std::string said =
      "C:\\DL\\README.MD is passed over: it does not begin with an MDCD archive's marker MDmd\r\n";
  const auto first = shelf.Vort({"*.MD", "*.ARC"});
  EXPECT_EQ(first.out, e2e::kBanner + e2e::Progress("X.ARC") + "Done.\r\n" + e2e::Closing(1));
  EXPECT_EQ(first.err, said);
  // Runs on the same shelf, where X.ARC is already converted, so the repeated message can only
  // come from README.MD still being there.
  const auto second = shelf.Vort({"*.MD"});
  EXPECT_EQ(second.out, e2e::kBanner + e2e::Closing(0));
  EXPECT_EQ(second.err, said);
  EXPECT_EQ(ReadFile(shelf.dl() / "README.MD"), "# read me\n");
  EXPECT_FALSE(fs::exists(shelf.temp() / "VORT_BAD.LOG"));
}

}  // namespace

// A program of the user's in place of the interpreter (COMSPEC), running its own zipper on an
// older ZIP: when the zip step fails, the older ZIP is put back as it was, byte for byte with
// its mode and date, wherever the program replaced or deleted it; one that the program
// rewrote in place cannot be, and the run says so. A program that says it worked when it did
// not, or a new upload renamed over the archive meanwhile, fail the conversion too: the
// archive goes only when our own readers find all of it in the ZIP, and only the file that
// was unpacked. The program here is a shell script of the
// test's: it "unpacks" by writing one member into the work directory, and zips with Info-ZIP
// zip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/own_interpreter.h"
#include "tests/e2e/shelf.h"
#include "tests/e2e/stored_arc.h"
#include "tests/e2e/vort_output.h"
#include "tests/support/lines.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_reading.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunHostProgram;

// 1993-04-05 06:07:08 UTC, the archive's date; 2001-02-03 04:05:06 UTC, the older ZIP's.
const fs::file_time_type kArchiveTime =
    fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(733990028));
const fs::file_time_type kOlderZipTime =
    fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(981173106));

struct Case {
  const char* what;
  const char* zip_step;
  bool converted;
  // Empty: the older ZIP as it was; else what the ZIP then holds.
  std::vector<std::string> zip_holds;
  std::string said;  // on standard error
  std::string unpack_step = e2e::kWriteNewMember;
  bool archive_replaced = false;  // by UPLOAD.NEW of other members, during the unpack step
};

const std::vector<Case> kCases = {
    {"replaces the ZIP with zip, then fails",
     "zip -q -m \"$zip\" NEW.TXT; exit 3",
     false,
     {},
     "C:\\DL\\X.ARC: the zip step (PKZIP -m -eb4 -ea4 C:\\DL\\X.ZIP C:\\TEMP\\TMP$DRU\\*.*) ended "
     "with exit code 3\r\n"},
    {"deletes the ZIP, then fails",
     "rm \"$zip\"; exit 1",
     false,
     {},
     "C:\\DL\\X.ARC: the zip step (PKZIP -m -eb4 -ea4 C:\\DL\\X.ZIP C:\\TEMP\\TMP$DRU\\*.*) ended "
     "with exit code 1\r\n"},
    {"rewrites the ZIP in place (zip -g), then fails",
     "zip -q -g -m \"$zip\" NEW.TXT; exit 2",
     false,
     {"NEW.TXT", "OLD.TXT"},
     "C:\\DL\\X.ARC: the zip step (PKZIP -m -eb4 -ea4 C:\\DL\\X.ZIP C:\\TEMP\\TMP$DRU\\*.*) ended "
     "with exit code 2\r\n"
     "C:\\DL\\X.ARC: C:\\DL\\X.ZIP cannot be put back as it was before the zip step: it was "
     "rewritten in place\r\n"},
    {"replaces the ZIP with zip and succeeds",
     "zip -q -m \"$zip\" NEW.TXT",
     true,
     {"NEW.TXT", "OLD.TXT"},
     ""},
    {"answers 0 for every command and does nothing",
     "exit 0",
     false,
     {},
     "C:\\DL\\X.ARC: C:\\DL\\X.ZIP lacks its member NEW.TXT (14 bytes, CRC-32 3131D283)\r\n",
     "exit 0"},
    {"unpacks while a new upload is renamed over the archive",
     "zip -q -m \"$zip\" NEW.TXT",
     false,
     {},
     "C:\\DL\\X.ARC was replaced by another file while it was converted\r\n",
     std::string(e2e::kWriteNewMember) + "; mv ../../DL/UPLOAD.NEW ../../DL/X.ARC",
     true},
};

TEST(OwnZipper, AFailedZipStepLeavesTheOlderZipAsItWasUnlessItWasRewrittenInPlace) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    e2e::Shelf shelf;
    e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH", c.zip_step, c.unpack_step);
    const fs::path arc = shelf.dl() / "X.ARC";
    const fs::path zip = shelf.dl() / "X.ZIP";
    std::ofstream(arc, std::ios::binary) << e2e::StoredArc({{"NEW.TXT", "the new member"}});
    const std::string upload = e2e::StoredArc({{"NEW.TXT", "the uploaded member"}});
    if (c.archive_replaced) std::ofstream(shelf.dl() / "UPLOAD.NEW", std::ios::binary) << upload;
    {
      testing_support::TempDir scratch;
      scratch.Write("OLD.TXT", "the older member");
      RunHostProgram({.program = "/usr/bin/zip",
                      .arguments = {"-q", zip.string(), "OLD.TXT"},
                      .cwd = scratch.path()});
    }
    fs::permissions(zip, fs::perms(0604));
    fs::last_write_time(arc, kArchiveTime);
    fs::last_write_time(zip, kOlderZipTime);
    const std::string older = ReadFile(zip);
    const std::string archive = ReadFile(arc);

    const auto result = shelf.Vort({}, {{"COMSPEC", "C:\\BIN\\SHELL.SH"}});
    EXPECT_EQ(result.out, e2e::kBanner + e2e::Progress("X.ARC") +
                              (c.converted ? "Done.\r\n" : "Error.\r\n") +
                              e2e::Closing(c.converted ? 1 : 0));
    EXPECT_EQ(result.err,
              c.said + (c.converted ? "" : e2e::NotConverted(1, shelf.temp() / "VORT_BAD.LOG")));
    EXPECT_EQ(result.exit_code, c.converted ? 0 : 1);
    EXPECT_EQ(fs::exists(arc), !c.converted);
    if (!c.converted) {
      EXPECT_EQ(ReadFile(arc), c.archive_replaced ? upload : archive);
    }
    if (c.zip_holds.empty()) {
      EXPECT_EQ(ReadFile(zip), older);
      EXPECT_EQ(fs::last_write_time(zip), kOlderZipTime);
      EXPECT_EQ(testing_support::ModeOf(zip), 0604u);
    } else {
      EXPECT_EQ(testing_support::ZipNames(zip), c.zip_holds);
    }
    if (c.converted) {
      EXPECT_EQ(fs::last_write_time(zip), kArchiveTime);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shelf.dl()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected_names =
        c.converted ? std::vector<std::string>{"X.ZIP"}
                    : std::vector<std::string>{"X.ARC", "X.ZIP"};
    EXPECT_EQ(names, expected_names);
  }
}

// A service manager's stop, a closed terminal or a quit key while the program of the user's
// zips, after it removed the older ZIP: the run stops as at Ctrl-C, with the older ZIP back
// as it was, and ends with the signal's status.
TEST(OwnZipper, ASignalDuringTheZipStepPutsTheOlderZipBack) {
  for (const auto& [signal, name] :
       std::vector<std::pair<int, std::string>>{{15, "TERM"}, {1, "HUP"}, {3, "QUIT"}}) {
    SCOPED_TRACE(name);
    e2e::Shelf shelf;
    e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH",
                           "rm \"$zip\"; kill -" + name + " $PPID; sleep 0.2; exit 1");
    const fs::path arc = shelf.dl() / "X.ARC";
    const fs::path zip = shelf.dl() / "X.ZIP";
    std::ofstream(arc, std::ios::binary) << e2e::StoredArc({{"NEW.TXT", "the new member"}});
    std::ofstream(zip, std::ios::binary) << "the older ZIP's bytes";
    fs::permissions(zip, fs::perms(0604));
    fs::last_write_time(zip, kOlderZipTime);
    const std::string archive = ReadFile(arc);

    const auto result = shelf.Vort({}, {{"COMSPEC", "C:\\BIN\\SHELL.SH"}});
    EXPECT_EQ(result.exit_code, 128 + signal);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(arc), archive);
    EXPECT_EQ(ReadFile(zip), "the older ZIP's bytes");
    EXPECT_EQ(fs::last_write_time(zip), kOlderZipTime);
    EXPECT_EQ(testing_support::ModeOf(zip), 0604u);
    EXPECT_TRUE(!fs::exists(shelf.temp() / "TMP$DRU") || fs::is_empty(shelf.temp() / "TMP$DRU"));
  }
}

// A.ARC and B.ARC of one member each, and a program of the user's that unpacks with
// `kWriteNewMember`, zips with zip, and also does `step` while it unpacks B.ARC.
void PutArchivesAB(const e2e::Shelf& shelf, const std::string& step) {
  e2e::PutOwnInterpreter(
      shelf.root() / "BIN" / "SHELL.SH", "zip -q -m \"$zip\" NEW.TXT",
      std::string(e2e::kWriteNewMember) + "; case $3 in *B.ARC) " + step + " ;; esac");
  for (const char* name : {"A.ARC", "B.ARC"})
    std::ofstream(shelf.dl() / name, std::ios::binary)
        << e2e::StoredArc({{"NEW.TXT", "the new member"}});
}

// A converted archive waits for its deletion until its ZIP is on the disk; one that changes
// meanwhile (here while the next archive is unpacked) stays, and the run says so and logs it.
TEST(OwnZipper, AnArchiveThatChangesBeforeItsDeletionStays) {
  e2e::Shelf shelf;
  PutArchivesAB(shelf, "echo >> ../../DL/A.ARC");
  const std::string changed = ReadFile(shelf.dl() / "A.ARC") + "\n";

  const auto result = shelf.Vort({}, {{"COMSPEC", "C:\\BIN\\SHELL.SH"}});
  EXPECT_EQ(result.out, e2e::kBanner + e2e::Progress("A.ARC") + "Done.\r\n" +
                            e2e::Progress("B.ARC") + "Done.\r\n" + e2e::Closing(1));
  EXPECT_EQ(result.err,
            "C:\\DL\\A.ARC was changed after it was converted into C:\\DL\\A.ZIP, and "
            "stays as it is\r\n" +
                e2e::NotConverted(1, shelf.temp() / "VORT_BAD.LOG"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(ReadFile(shelf.dl() / "A.ARC"), changed);
  EXPECT_FALSE(fs::exists(shelf.dl() / "B.ARC"));
  EXPECT_EQ(testing_support::ZipNames(shelf.dl() / "A.ZIP"), std::vector<std::string>{"NEW.TXT"});
  EXPECT_EQ(ReadFile(shelf.temp() / "VORT_BAD.LOG").substr(0, 35),
            "A.ARC to A.ZIP conversion failed.  ");
}

// A run that ends in a failure report (here the log's directory went away) first deletes the
// archives whose ZIPs stand converted.
TEST(OwnZipper, ConvertedArchivesGoBeforeAFailureReport) {
  e2e::Shelf shelf;
  PutArchivesAB(shelf, "rm -r ../../TEMP; exit 1");

  const auto result = shelf.Vort({}, {{"COMSPEC", "C:\\BIN\\SHELL.SH"}});
  EXPECT_EQ(result.out.substr(0, e2e::kBanner.size() + 2 * e2e::Progress("A.ARC").size() + 7),
            e2e::kBanner + e2e::Progress("A.ARC") + "Done.\r\n" + e2e::Progress("B.ARC"));
  EXPECT_NE(result.out.find("\r\nPath not found in module VORT"), std::string::npos);
  EXPECT_FALSE(fs::exists(shelf.dl() / "A.ARC"));
  EXPECT_EQ(testing_support::ZipNames(shelf.dl() / "A.ZIP"), std::vector<std::string>{"NEW.TXT"});
  EXPECT_TRUE(fs::exists(shelf.dl() / "B.ARC"));
}

}  // namespace

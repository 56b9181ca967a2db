// A program of the user's in place of the interpreter (COMSPEC), running its own zipper on an
// older ZIP: when the zip step fails, the older ZIP is put back as it was, byte for byte with
// its mode and date, wherever the program replaced or deleted it; one that the program
// rewrote in place cannot be, and the run says so. The program here is a shell script of the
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
#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunHostProgram;

// 1993-04-05 06:07:08 UTC, the archive's date; 2001-02-03 04:05:06 UTC, the older ZIP's.
const fs::file_time_type kArchiveTime =
    fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(733990028));
const fs::file_time_type kOlderZipTime =
    fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(981173106));

std::vector<std::string> ZipNames(const fs::path& zip) {
  std::vector<std::string> names;
  std::stringstream lines(
      RunHostProgram({.program = "/usr/bin/unzip", .arguments = {"-Z1", zip.string()}}).out);
  for (std::string name; std::getline(lines, name);) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

struct Case {
  const char* what;
  const char* zip_step;
  bool converted;
  // Empty: the older ZIP as it was; else what the ZIP then holds.
  std::vector<std::string> zip_holds;
  std::string said;  // on standard error
};

const std::vector<Case> kCases = {
    {"replaces the ZIP with zip, then fails", "zip -q -m \"$zip\" NEW.TXT; exit 3", false, {}, ""},
    {"deletes the ZIP, then fails", "rm \"$zip\"; exit 1", false, {}, ""},
    {"rewrites the ZIP in place (zip -g), then fails",
     "zip -q -g -m \"$zip\" NEW.TXT; exit 2",
     false,
     {"NEW.TXT", "OLD.TXT"},
     "X.ARC: C:\\DL\\X.ZIP cannot be put back as it was before the zip step: it was "
     "rewritten in place\r\n"},
    {"replaces the ZIP with zip and succeeds",
     "zip -q -m \"$zip\" NEW.TXT",
     true,
     {"NEW.TXT", "OLD.TXT"},
     ""},
};

TEST(OwnZipper, AFailedZipStepLeavesTheOlderZipAsItWasUnlessItWasRewrittenInPlace) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    e2e::Shelf shelf;
    e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH", c.zip_step);
    const fs::path arc = shelf.dl() / "X.ARC";
    const fs::path zip = shelf.dl() / "X.ZIP";
    std::ofstream(arc, std::ios::binary) << e2e::StoredArc({{"NEW.TXT", "the new member"}});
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
    EXPECT_EQ(result.err, c.said);
    EXPECT_EQ(fs::exists(arc), !c.converted);
    if (!c.converted) {
      EXPECT_EQ(ReadFile(arc), archive);
    }
    if (c.zip_holds.empty()) {
      EXPECT_EQ(ReadFile(zip), older);
      EXPECT_EQ(fs::last_write_time(zip), kOlderZipTime);
      EXPECT_EQ(ModeOf(zip), 0604u);
    } else {
      EXPECT_EQ(ZipNames(zip), c.zip_holds);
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

}  // namespace

// Every conversion that vort refuses says why on standard error, in one line that names the
// archive (or the program that failed), while the console line ends in "Error." as ever: the
// real vort on real files, exact bytes of both. Nothing hangs on a pipe where a file should be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

struct Case {
  const char* what;
  std::function<void(const e2e::Shelf&)> make;
  std::map<std::string, std::string> environment;
  std::vector<std::string> failed;  // the archives, in the order of the run
  std::string said;                 // on standard error
};

void PutArc(const e2e::Shelf& shelf, const std::string& name,
            const std::vector<std::pair<std::string, std::string>>& members) {
  std::ofstream(shelf.dl() / name, std::ios::binary) << e2e::StoredArc(members);
}

// An older X.ZIP, made by zip, beside X.ARC.
void PutArcAndOlderZip(const e2e::Shelf& shelf) {
  PutArc(shelf, "X.ARC", {{"NEW.TXT", "the new member"}});
  testing_support::TempDir scratch;
  scratch.Write("OLD.TXT", "the older member");
  testing_support::RunHostProgram({.program = "/usr/bin/zip",
                                   .arguments = {"-q", (shelf.dl() / "X.ZIP").string(), "OLD.TXT"},
                                   .cwd = scratch.path()});
}

const std::map<std::string, std::string> kOwnInterpreter = {{"COMSPEC", "C:\\BIN\\SHELL.SH"}};

const std::vector<Case> kCases = {
    {"members that cannot be written",
     [](const e2e::Shelf& shelf) {
       PutArc(shelf, "D.ARC", {{"A.TXT", "first"}, {"A.TXT", "second"}});
       PutArc(shelf, "N.ARC", {{"..", "no name"}});
     },
     {},
     {"D.ARC", "N.ARC"},
     "PKUNPAK: C:\\DL\\D.ARC: A.TXT: a file of that name is already in the directory\r\n"
     "PKUNPAK: C:\\DL\\N.ARC: ..: the member has no usable file name\r\n"},
    {"a file that the zip step leaves behind",
     [](const e2e::Shelf& shelf) {
       PutArcAndOlderZip(shelf);
       e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH", "exit 0");
     },
     kOwnInterpreter,
     {"X.ARC"},
     "C:\\DL\\X.ARC: C:\\TEMP\\TMP$DRU\\NEW.TXT stayed in the work directory after the zip "
     "step\r\n"},
    {"a zip step that makes no ZIP",
     [](const e2e::Shelf& shelf) {
       PutArc(shelf, "X.ARC", {{"NEW.TXT", "the new member"}});
       e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH", "rm NEW.TXT");
     },
     kOwnInterpreter,
     {"X.ARC"},
     "C:\\DL\\X.ARC: the zip step ended without C:\\DL\\X.ZIP\r\n"},
    {"a file in the work directory that cannot be removed",
     [](const e2e::Shelf& shelf) {
       PutArc(shelf, "X.ARC", {{"NEW.TXT", "the new member"}});
       PutArc(shelf, "Y.ARC", {{"NEW.TXT", "the new member"}});
       e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH", "exit 1",
                              std::string(e2e::kWriteNewMember) + " && chmod 444 NEW.TXT");
     },
     kOwnInterpreter,
     {"X.ARC", "Y.ARC"},
     "C:\\DL\\X.ARC: the zip step (PKZIP -m -eb4 -ea4 C:\\DL\\X.ZIP C:\\TEMP\\TMP$DRU\\*.*) ended "
     "with exit code 1\r\n"
     "C:\\DL\\Y.ARC: C:\\TEMP\\TMP$DRU\\NEW.TXT cannot be removed from the work directory\r\n"},
    {"an unpack step that fails without a word",
     [](const e2e::Shelf& shelf) {
       PutArc(shelf, "X.ARC", {{"NEW.TXT", "the new member"}});
       e2e::PutOwnInterpreter(shelf.root() / "BIN" / "SHELL.SH", "exit 0", "exit 3");
     },
     kOwnInterpreter,
     {"X.ARC"},
     "C:\\DL\\X.ARC: the unpack step (PKUNPAK C:\\DL\\X.ARC C:\\TEMP\\TMP$DRU) ended with exit "
     "code 3\r\n"},
    {"a pipe where the ZIP goes, and one that looks like an archive",
     [](const e2e::Shelf& shelf) {
       PutArc(shelf, "X.ARC", {{"NEW.TXT", "the new member"}});
       mkfifo((shelf.dl() / "X.ZIP").c_str(), 0644);
       mkfifo((shelf.dl() / "Y.ARC").c_str(), 0644);
     },
     {},
     {"X.ARC", "Y.ARC"},
     "PKZIP: C:\\DL\\X.ZIP is not a file\r\nC:\\DL\\Y.ARC is not a file, so it is not "
     "converted\r\n"},
};

TEST(Refusals, EachSaysWhyOnStandardError) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    e2e::Shelf shelf;
    c.make(shelf);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(shelf.dl()))
      before[entry.path().filename()] = entry.is_regular_file() ? ReadFile(entry.path()) : "";
    // Whatever would hang is ended after a while, and fails the case.
    testing_support::ProcessRun run = shelf.Run({}, c.environment);
    run.arguments.insert(run.arguments.begin(), {"30", run.program.string()});
    run.program = "/usr/bin/timeout";
    const auto result = testing_support::RunHostProgram(run);
    EXPECT_EQ(result.exit_code, 1);
    std::string out = e2e::kBanner;
    for (const std::string& name : c.failed) out += e2e::Progress(name) + "Error.\r\n";
    EXPECT_EQ(result.out, out + e2e::Closing(0));
    EXPECT_EQ(result.err, c.said + e2e::NotConverted(static_cast<int>(c.failed.size()),
                                                     shelf.temp() / "VORT_BAD.LOG"));
    for (const auto& [name, bytes] : before) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(shelf.dl() / name))) << name;
      if (fs::is_regular_file(shelf.dl() / name)) {
        EXPECT_EQ(ReadFile(shelf.dl() / name), bytes) << name;
      }
    }
    const auto log = ReadFile(shelf.temp() / "VORT_BAD.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(c.failed.size()));
  }
}

}  // namespace

namespace {

// A link among the archives that leads out of the drive, to nothing or to a directory is
// never followed: it is refused with what it is, and what it leads to stays as it was.
TEST(Refusals, ALinkThatIsNoFileOfTheDriveSaysWhatItIs) {
  testing_support::TempDir outside;  // no drive's
  std::ofstream(outside.path() / "OUT.ARC", std::ios::binary)
      << e2e::StoredArc({{"OUT.TXT", "outside"}});
  const std::string out_arc = ReadFile(outside.path() / "OUT.ARC");
  struct LinkCase {
    const char* what;
    fs::path to;
    bool directory;
    std::string said;
  };
  const std::vector<LinkCase> cases = {
      {"a file out of the drive", outside.path() / "OUT.ARC", false,
       "C:\\DL\\L.ARC is a link that leads out of the drive, so it is not converted\r\n"},
      {"nothing", outside.path() / "NONE.ARC", false,
       "C:\\DL\\L.ARC is a link that leads to nothing, so it is not converted\r\n"},
      {"a directory of the drive", "SUB", true,
       "C:\\DL\\L.ARC is a link to a directory, so it is not converted\r\n"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Shelf shelf;
    fs::create_directories(shelf.dl() / "SUB");
    if (c.directory)
      fs::create_directory_symlink(c.to, shelf.dl() / "L.ARC");
    else
      fs::create_symlink(c.to, shelf.dl() / "L.ARC");
    const auto result = shelf.Vort();
    EXPECT_EQ(result.out, e2e::kBanner + e2e::Progress("L.ARC") + "Error.\r\n" + e2e::Closing(0));
    EXPECT_EQ(result.err, c.said + e2e::NotConverted(1, shelf.temp() / "VORT_BAD.LOG"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(fs::is_symlink(shelf.dl() / "L.ARC"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(shelf.dl() / "L.ZIP")));
    const auto log = ReadFile(shelf.temp() / "VORT_BAD.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  }
  EXPECT_EQ(ReadFile(outside.path() / "OUT.ARC"), out_arc);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside.path()), {}),
            std::vector<fs::path>{outside.path() / "OUT.ARC"});
}

}  // namespace

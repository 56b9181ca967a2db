// What a path names, kept while programs run (KeepFile, PutBackKeptFile, ReleaseKeptFile):
// what stands at the path afterwards for each thing a program may have done, and what is
// refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "machine/host/file_replacement.h"
#include "machine/machine.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos_error = machine::dos_error;
using testing_support::ReadFile;

constexpr const char* kOlder = "the older ZIP's bytes";
constexpr const char* kOthers = "another writer's ZIP";
// 2001-02-03 04:05:06.5 UTC.
constexpr timespec kOlderTime = {981173106, 500000000};

struct stat StatOf(const fs::path& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st;
}

// C: over a temporary directory that holds X.ZIP, with its own mode and date.
class KeptFiles : public ::testing::Test {
 public:
  KeptFiles() {
    setup_.config.drives = {{'C', setup_.root.path()}};
    setup_.File("X.ZIP", kOlder);
    chmod(zip().c_str(), 0604);
    const timespec times[2] = {kOlderTime, kOlderTime};
    utimensat(AT_FDCWD, zip().c_str(), times, 0);
    dos_ = std::make_unique<machine::Machine>(setup_.config);
    older_ = StatOf(zip());
  }
  fs::path zip() const { return setup_.root.path() / "X.ZIP"; }
  machine::Machine& dos() { return *dos_; }

  // A file of other bytes takes the ZIP's name in one step, as zip and PKZIP replace a ZIP.
  void Replace(const std::string& bytes) const {
    const fs::path next = setup_.root.path() / "ZIAB1234";
    std::ofstream(next, std::ios::binary) << bytes;
    fs::rename(next, zip());
  }
  // Runs a host program (a shell script) in C:\, as a program of the user's runs.
  void RunHostScript(const std::string& script) {
    const fs::path program = setup_.root.path() / "STEP.SH";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_EQ(dos().ExecHost(program, testing_support::ExactTail("")), dos_error::kNone);
    fs::remove(program);
  }
  void ExpectTheOlderZip() const {
    EXPECT_EQ(ReadFile(zip()), kOlder);
    const struct stat now = StatOf(zip());
    EXPECT_EQ(now.st_mode & 07777, 0604u);
    EXPECT_EQ(now.st_mtim.tv_sec, kOlderTime.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, kOlderTime.tv_nsec);
  }

  testing_support::TestMachineSetup setup_;
  std::unique_ptr<machine::Machine> dos_;
  struct stat older_ = {};
};

// What the programs that run while the file is kept do to it, and what the path names after
// the file is put back: the older file, or what they left there.
struct Case {
  const char* what;
  std::function<void(KeptFiles&)> step;
  const char* left;  // null: the older file, with its mode and date
  bool same_file;    // the very file that was kept
};

class KeptFileAfter : public KeptFiles, public ::testing::WithParamInterface<Case> {};

TEST_P(KeptFileAfter, ThePathNamesTheOlderFileOrWhatAnotherWriterPutThere) {
  uint16_t keep = 0;
  ASSERT_EQ(dos().KeepFile("X.ZIP", keep), dos_error::kNone);
  GetParam().step(*this);
  std::string why;
  EXPECT_EQ(dos().PutBackKeptFile(keep, why), dos_error::kNone);
  EXPECT_EQ(why, "");
  if (GetParam().left == nullptr)
    ExpectTheOlderZip();
  else
    EXPECT_EQ(ReadFile(zip()), GetParam().left);
  const struct stat now = StatOf(zip());
  EXPECT_EQ(now.st_ino == older_.st_ino, GetParam().same_file);
  EXPECT_EQ(dos().ReleaseKeptFile(keep), dos_error::kNone);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(setup_.root.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"X.ZIP"});
}

const std::vector<Case> kSteps = {
    Case{"left alone", [](KeptFiles&) {}, nullptr, true},
    Case{"replaced by this process's own writer",
         [](KeptFiles& t) {
           machine::FileReplacement file(t.zip());
           ASSERT_EQ(file.Open(), std::nullopt);
           std::vector<uint8_t> written;
           const std::string others = kOthers;
           const std::vector<uint8_t> bytes(others.begin(), others.end());
           ASSERT_EQ(file.Write(bytes, written), std::nullopt);
           std::string why;
           ASSERT_EQ(file.Place(why), machine::FileReplacement::Placed::kDone);
         },
         nullptr, false},
    Case{"replaced by a host program",
         [](KeptFiles& t) { t.RunHostScript("printf x > ZINEW && mv ZINEW X.ZIP"); }, nullptr,
         false},
    Case{"deleted by a host program", [](KeptFiles& t) { t.RunHostScript("rm X.ZIP"); }, nullptr,
         false},
    Case{"deleted by another process", [](KeptFiles& t) { fs::remove(t.zip()); }, nullptr, false},
    Case{"replaced by another process, no host program among the steps",
         [](KeptFiles& t) { t.Replace(kOthers); }, kOthers, false},
    Case{"rewritten in place by another process, no host program among the steps",
         [](KeptFiles& t) { std::ofstream(t.zip(), std::ios::app) << " and more"; },
         "the older ZIP's bytes and more", true},
    Case{"replaced by another process, a host program among the steps",
         [](KeptFiles& t) {
           t.RunHostScript("true");
           t.Replace(kOthers);
         },
         nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Steps, KeptFileAfter, ::testing::ValuesIn(kSteps),
                         [](const auto& param_info) {
                           return "Case" + std::to_string(param_info.index);
                         });

// A file that a host program rewrote in place cannot be put back: it stays as the program
// left it, and the reason follows the file's name.
TEST_F(KeptFiles, AFileRewrittenInPlaceCannotBePutBack) {
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"appended to", [&] { RunHostScript("printf more >> X.ZIP"); }},
      {"appended to, then replaced",
       [&] {
         RunHostScript(
             "printf more >> X.ZIP; mv X.ZIP ASIDE; "
             "printf x > X.ZIP; rm ASIDE");
       }},
      {"appended to, then deleted", [&] { RunHostScript("printf more >> X.ZIP; rm X.ZIP"); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    setup_.File("X.ZIP", kOlder);
    uint16_t keep = 0;
    ASSERT_EQ(dos().KeepFile("X.ZIP", keep), dos_error::kNone);
    step();
    const std::string left = fs::exists(zip()) ? ReadFile(zip()) : "(none)";
    std::string why;
    EXPECT_EQ(dos().PutBackKeptFile(keep, why), dos_error::kAccessDenied);
    EXPECT_EQ(why, "was rewritten in place");
    EXPECT_EQ(fs::exists(zip()) ? ReadFile(zip()) : "(none)", left);
    EXPECT_EQ(dos().ReleaseKeptFile(keep), dos_error::kNone);
  }
}

TEST_F(KeptFiles, OnlyAPlainFileOfTheDriveIsKept) {
  fs::create_directory(setup_.root.path() / "DIR.ZIP");
  mkfifo((setup_.root.path() / "PIPE.ZIP").c_str(), 0644);
  setup_.File("outside/OUT.ZIP", "outside");
  testing_support::TempDir elsewhere;
  elsewhere.Write("OUT.ZIP", "outside the drive");
  fs::create_symlink(elsewhere.path() / "OUT.ZIP", setup_.root.path() / "LINK.ZIP");
  const std::vector<std::pair<const char*, machine::ErrorCode>> cases = {
      {"NODIR\\X.ZIP", dos_error::kPathNotFound}, {"DIR.ZIP", dos_error::kAccessDenied},
      {"PIPE.ZIP", dos_error::kAccessDenied},     {"LINK.ZIP", dos_error::kAccessDenied},
      {"NUL", dos_error::kAccessDenied},
  };
  for (const auto& [path, error] : cases) {
    uint16_t keep = 0;
    EXPECT_EQ(dos().KeepFile(path, keep), error) << path;
  }
}

// A name that names nothing is kept as that: a file that the programs put there goes again,
// and one of another writer's stays.
TEST_F(KeptFiles, ANameThatNamesNothingIsKeptAsNothing) {
  const fs::path none = setup_.root.path() / "NONE.ZIP";
  const std::vector<std::tuple<const char*, std::function<void()>, bool>> steps = {
      {"nothing made", [] {}, false},
      {"made by this process's own writer",
       [&] {
         machine::FileReplacement file(none);
         ASSERT_EQ(file.Open(), std::nullopt);
         std::vector<uint8_t> written;
         ASSERT_EQ(file.Write(std::vector<uint8_t>{'z'}, written), std::nullopt);
         std::string why;
         ASSERT_EQ(file.Place(why), machine::FileReplacement::Placed::kDone);
       },
       false},
      {"made by a host program", [&] { RunHostScript("printf z > NONE.ZIP"); }, false},
      {"made by another process", [&] { std::ofstream(none) << "another's"; }, true},
  };
  for (const auto& [what, step, stays] : steps) {
    SCOPED_TRACE(what);
    uint16_t keep = 0;
    ASSERT_EQ(dos().KeepFile("NONE.ZIP", keep), dos_error::kNone);
    step();
    std::string why;
    EXPECT_EQ(dos().PutBackKeptFile(keep, why), dos_error::kNone);
    EXPECT_EQ(fs::exists(none), stays);
    EXPECT_EQ(dos().ReleaseKeptFile(keep), dos_error::kNone);
    fs::remove(none);
  }
}

TEST_F(KeptFiles, AKeepEndsWithItsRelease) {
  uint16_t first = 0, second = 0;
  ASSERT_EQ(dos().KeepFile("X.ZIP", first), dos_error::kNone);
  ASSERT_EQ(dos().KeepFile("X.ZIP", second), dos_error::kNone);
  EXPECT_NE(first, second);
  EXPECT_EQ(dos().ReleaseKeptFile(first), dos_error::kNone);
  std::string why;
  EXPECT_EQ(dos().PutBackKeptFile(first, why), dos_error::kInvalidHandle);
  EXPECT_EQ(dos().ReleaseKeptFile(first), dos_error::kInvalidHandle);
  fs::remove(zip());
  EXPECT_EQ(dos().PutBackKeptFile(second, why), dos_error::kNone);
  ExpectTheOlderZip();
  EXPECT_EQ(dos().ReleaseKeptFile(second), dos_error::kNone);
  EXPECT_EQ(dos().PutBackKeptFile(7, why), dos_error::kInvalidHandle);
}

// A kept file is deleted only while the path names it as it was kept: whatever else stands
// there, another file renamed over it, the file changed, a read-only mode, stays as it is.
TEST_F(KeptFiles, OnlyTheFileAsItWasKeptIsDeleted) {
  struct Meanwhile {
    const char* what;
    std::function<void(KeptFiles&)> meanwhile;
    uint16_t error;
    const char* why;
    const char* stays;  // what the path names afterwards; null for nothing
  };
  const std::vector<Meanwhile> cases = {
      {"nothing", [](KeptFiles&) {}, dos_error::kNone, "", nullptr},
      {"renamed over", [](KeptFiles& t) { t.Replace(kOthers); }, dos_error::kAccessDenied,
       "was replaced by another file", kOthers},
      {"rewritten", [](KeptFiles& t) { std::ofstream(t.zip(), std::ios::binary) << kOthers; },
       dos_error::kAccessDenied, "was changed", kOthers},
      {"linked", [](KeptFiles& t) { fs::create_hard_link(t.zip(), t.zip().string() + ".LNK"); },
       dos_error::kAccessDenied, "was changed", kOlder},
      {"made read-only", [](KeptFiles& t) { chmod(t.zip().c_str(), 0444); },
       dos_error::kAccessDenied, "is read-only", kOlder},
      {"deleted", [](KeptFiles& t) { fs::remove(t.zip()); }, dos_error::kFileNotFound, "", nullptr},
  };
  for (const Meanwhile& c : cases) {
    SCOPED_TRACE(c.what);
    setup_.File("X.ZIP", kOlder);
    chmod(zip().c_str(), 0644);
    uint16_t keep = 0;
    ASSERT_EQ(dos().KeepFile("X.ZIP", keep), dos_error::kNone);
    std::string why;
    EXPECT_EQ(dos().KeptFileStands(keep, why), dos_error::kNone);
    c.meanwhile(*this);
    why.clear();
    EXPECT_EQ(dos().DeleteKeptFile(keep, why), c.error);
    EXPECT_EQ(why, c.why);
    if (c.stays != nullptr) {
      EXPECT_EQ(ReadFile(zip()), c.stays);
    } else {
      EXPECT_FALSE(fs::exists(zip()));
    }
    EXPECT_EQ(dos().ReleaseKeptFile(keep), dos_error::kNone);
    fs::remove(zip().string() + ".LNK");
    fs::remove(zip());
  }
}

}  // namespace

// A file written whole or not at all: with unnamed files and with the scratch name that
// stands in for them, new files and replaced ones, and writers that meet.
#include "machine/host/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using Replacement = machine::FileReplacement;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes and places the text, and checks what was read back.
Replacement::Placed Replace(Replacement& file, const std::string& text) {
  std::vector<uint8_t> written;
  EXPECT_EQ(file.Write(Bytes(text), written), std::nullopt);
  EXPECT_EQ(written, Bytes(text));
  std::string why;
  const Replacement::Placed placed = file.Place(why);
  EXPECT_EQ(why, "");
  return placed;
}

class FileReplacementIn : public ::testing::TestWithParam<Replacement::Unnamed> {
 protected:
  fs::path zip() const { return dir_.path() / "X.ZIP"; }
  TempDir dir_;
};

TEST_P(FileReplacementIn, ANewFileGetsTheModeOfTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    const mode_t saved = umask(mask);
    {
      Replacement file(zip(), GetParam());
      EXPECT_EQ(file.Open(), std::nullopt);
      EXPECT_FALSE(file.exists());
      EXPECT_EQ(Replace(file, "new"), Replacement::Placed::kDone);
    }
    umask(saved);
    EXPECT_EQ(ReadFile(zip()), "new");
    EXPECT_EQ(testing_support::ModeOf(zip()), 0666 & ~mask);
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
    fs::remove(zip());
  }
}

TEST_P(FileReplacementIn, AFileThatIsThereChangesOnlyWhenPlacedAndKeepsItsMode) {
  dir_.Write("X.ZIP", "old");
  chmod(zip().c_str(), 0604);
  {
    Replacement file(zip(), GetParam());
    EXPECT_EQ(file.Open(), std::nullopt);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.contents(), Bytes("old"));
    std::vector<uint8_t> written;
    EXPECT_EQ(file.Write(Bytes("newer"), written), std::nullopt);
    EXPECT_EQ(ReadFile(zip()), "old");
    std::string why;
    EXPECT_EQ(file.Place(why), Replacement::Placed::kDone);
  }
  EXPECT_EQ(ReadFile(zip()), "newer");
  EXPECT_EQ(testing_support::ModeOf(zip()), 0604u);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
}

TEST_P(FileReplacementIn, ANewFileNeverReplacesOneThatAnotherWriterMadeMeanwhile) {
  {
    Replacement file(zip(), GetParam());
    EXPECT_EQ(file.Open(), std::nullopt);
    dir_.Write("X.ZIP", "another's");
    EXPECT_EQ(Replace(file, "mine"), Replacement::Placed::kTaken);
  }
  EXPECT_EQ(ReadFile(zip()), "another's");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
}

// Another program (zip -m, which takes no lock) changes the file after this writer read
// it: by a rename of its own new file over it, or in place. The writer fails and leaves the
// other's file as it stands.
TEST_P(FileReplacementIn, AFileChangedByAnotherProgramAfterItWasReadIsNeverReplaced) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes = {
      {"renamed over it",
       [](const fs::path& zip) {
         std::ofstream(zip.parent_path() / "ZI123456", std::ios::binary) << "other's";
         fs::rename(zip.parent_path() / "ZI123456", zip);
       }},
      {"rewritten in place",
       [](const fs::path& zip) { std::ofstream(zip, std::ios::binary) << "other's"; }},
  };
  for (const auto& [how, change] : changes) {
    SCOPED_TRACE(how);
    dir_.Write("X.ZIP", "old");
    {
      Replacement file(zip(), GetParam());
      EXPECT_EQ(file.Open(), std::nullopt);
      std::vector<uint8_t> written;
      EXPECT_EQ(file.Write(Bytes("newer"), written), std::nullopt);
      change(zip());
      std::string why;
      EXPECT_EQ(file.Place(why), Replacement::Placed::kFailed);
      EXPECT_EQ(why, "was changed by another program while the new one was made");
    }
    EXPECT_EQ(ReadFile(zip()), "other's");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
  }
}

// Names up to the longest that a name can be, for which ".pkzip-NAME" would be too long: a
// new file is written and one that is there replaced, and nothing else stays.
TEST_P(FileReplacementIn, AFileOfTheLongestNamesIsWrittenAndReplaced) {
  for (const size_t length : {248, 249, 252, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".zip";
    const fs::path path = dir_.path() / name;
    for (const char* text : {"new", "newer"}) {
      Replacement file(path, GetParam());
      EXPECT_EQ(file.Open(), std::nullopt);
      EXPECT_EQ(Replace(file, text), Replacement::Placed::kDone);
    }
    EXPECT_EQ(ReadFile(path), "newer");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{name});
    fs::remove(path);
  }
}

// A writer that was killed left its scratch file: its lock is free, and the next writer of
// the file removes it.
TEST_P(FileReplacementIn, TheScratchFileOfAWriterThatIsGoneIsRemoved) {
  for (const bool there : {false, true}) {
    if (there) dir_.Write("X.ZIP", "old");
    dir_.Write(".pkzip-X.ZIP", "left by a killed writer");
    {
      Replacement file(zip(), GetParam());
      EXPECT_EQ(file.Open(), std::nullopt);
      EXPECT_EQ(Replace(file, "new"), Replacement::Placed::kDone);
    }
    EXPECT_EQ(ReadFile(zip()), "new");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"}) << there;
  }
}

// A writer killed between linking its new file to the name and removing the scratch name
// leaves both names on one file: the next writer takes it as the file that is there, and
// the scratch name goes without a wait for a lock that this writer holds itself.
TEST_P(FileReplacementIn, AScratchNameOfTheFileThatIsThereIsRemovedWithoutAWait) {
  dir_.Write("X.ZIP", "left by a killed writer");
  fs::create_hard_link(zip(), dir_.path() / ".pkzip-X.ZIP");
  {
    Replacement file(zip(), GetParam());
    EXPECT_EQ(file.Open(), std::nullopt);
    EXPECT_EQ(Replace(file, "new"), Replacement::Placed::kDone);
  }
  EXPECT_EQ(ReadFile(zip()), "new");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
}

// A scratch file whose writer still holds its lock is waited for, not taken away.
TEST_P(FileReplacementIn, TheScratchFileOfAWriterAtWorkIsWaitedFor) {
  dir_.Write("X.ZIP", "old");
  const fs::path scratch = dir_.path() / ".pkzip-X.ZIP";
  dir_.Write(".pkzip-X.ZIP", "being written");
  const int held = open(scratch.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::atomic<bool> released = false;
  std::thread writer_at_work([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
    close(held);
  });
  {
    Replacement file(zip(), GetParam());
    EXPECT_EQ(file.Open(), std::nullopt);
    EXPECT_EQ(Replace(file, "new"), Replacement::Placed::kDone);
    EXPECT_TRUE(released);
  }
  writer_at_work.join();
  EXPECT_EQ(ReadFile(zip()), "new");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
}

// A second writer waits while the first holds the file, and then reads what the first made.
TEST_P(FileReplacementIn, WritersOfOneFileTakeTurns) {
  dir_.Write("X.ZIP", "old");
  std::vector<uint8_t> seen;
  {
    auto first = std::make_unique<Replacement>(zip(), GetParam());
    EXPECT_EQ(first->Open(), std::nullopt);
    std::thread second_writer([&] {
      Replacement second(zip(), GetParam());
      EXPECT_EQ(second.Open(), std::nullopt);
      seen = second.contents();
    });
    // Long enough for the second to come to the file while the first holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Replace(*first, "first's"), Replacement::Placed::kDone);
    first.reset();
    second_writer.join();
  }
  EXPECT_EQ(seen, Bytes("first's"));
}

// A file that is there and was touched (its mode changed) while the new one was written is
// replaced while it holds the bytes that were read: compared by the writer itself where it
// read them, else as the writer who read them judges, and never where no one judges.
TEST_P(FileReplacementIn, ATouchedFileIsReplacedOnlyWhileItHoldsTheBytesThatWereRead) {
  struct Case {
    const char* what;
    Replacement::Contents contents;
    std::optional<bool> same;  // what the writer's judge says, or no judge
    Replacement::Placed placed;
  };
  const std::vector<Case> cases = {
      {"read", Replacement::Contents::kRead, std::nullopt, Replacement::Placed::kDone},
      {"left, judged the same", Replacement::Contents::kLeft, true, Replacement::Placed::kDone},
      {"left, judged other", Replacement::Contents::kLeft, false, Replacement::Placed::kFailed},
      {"left, no judge", Replacement::Contents::kLeft, std::nullopt, Replacement::Placed::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("X.ZIP", "old");
    chmod(zip().c_str(), 0644);
    {
      Replacement file(zip(), GetParam());
      EXPECT_EQ(file.Open(c.contents), std::nullopt);
      EXPECT_EQ(file.contents(),
                c.contents == Replacement::Contents::kRead ? Bytes("old") : Bytes(""));
      int judged = -1;
      if (c.same) {
        file.SameBytesBy([&](int fd) {
          judged = fd;
          return *c.same;
        });
      }
      ASSERT_EQ(file.Begin(), std::nullopt);
      ASSERT_EQ(write(file.new_descriptor(), "newer", 5), 5);
      ASSERT_EQ(file.Finish(), std::nullopt);
      // Touched until its change time shows it: the clock of the file system may be coarse.
      for (mode_t mode = 0600;; mode ^= 040) {
        chmod(zip().c_str(), mode);
        struct stat now = {};
        ASSERT_EQ(stat(zip().c_str(), &now), 0);
        if (now.st_ctim.tv_sec != file.found().st_ctim.tv_sec ||
            now.st_ctim.tv_nsec != file.found().st_ctim.tv_nsec)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::string why;
      EXPECT_EQ(file.Place(why), c.placed) << why;
      if (c.same) {
        EXPECT_EQ(judged, file.old_descriptor());
      }
    }
    EXPECT_EQ(ReadFile(zip()), c.placed == Replacement::Placed::kDone ? "newer" : "old");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"X.ZIP"});
    fs::remove(zip());
  }
}

INSTANTIATE_TEST_SUITE_P(Unnamed, FileReplacementIn,
                         ::testing::Values(Replacement::Unnamed::kWhereSupported,
                                           Replacement::Unnamed::kNever),
                         [](const auto& param_info) {
                           return param_info.param == Replacement::Unnamed::kNever ? "ScratchName"
                                                                                   : "UnnamedFile";
                         });

TEST(FileReplacement, WhatIsNoFileIsRefusedWithoutWaiting) {
  TempDir dir;
  fs::create_directory(dir.path() / "DIR.ZIP");
  mkfifo((dir.path() / "PIPE.ZIP").c_str(), 0644);
  fs::create_symlink(dir.path() / "NOWHERE", dir.path() / "LINK.ZIP");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"DIR.ZIP", "is a directory"},
      {"PIPE.ZIP", "is not a file"},
      {"LINK.ZIP", "is a link that leads nowhere"},
  };
  for (const auto& [name, refusal] : cases) {
    machine::FileReplacement file(dir.path() / name);
    EXPECT_EQ(file.Open(), refusal) << name;
  }
}

}  // namespace

// Two runs at once. A work directory serves one run at a time: a second run that finds it in
// use refuses to start before it touches anything. Whatever the timing, every archive ends
// either as it was or gone, with its own members, byte for byte, in a ZIP of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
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
using e2e::HostLock;
using testing_support::MakeArc;
using testing_support::ProcessResult;
using testing_support::ProcessRun;
using testing_support::ReadFile;
using testing_support::TreeOf;

struct ShelvedArchive {
  fs::path path;
  std::string bytes;
  std::map<std::string, std::string> members;
};

// `count` archives made by arc in the directory, each with members of its own seed.
std::vector<ShelvedArchive> Shelve(const fs::path& dir, int count, uint32_t first_seed) {
  std::vector<ShelvedArchive> archives;
  for (int i = 0; i < count; ++i) {
    const uint32_t seed = first_seed + static_cast<uint32_t>(i);
    const testing_support::Members members = testing_support::SeededMembers(seed, 1 + i % 3);
    const fs::path path = dir / ("S" + std::to_string(seed) + ".ARC");
    MakeArc(path, members);
    archives.push_back({path, ReadFile(path), {members.begin(), members.end()}});
  }
  return archives;
}

void ExpectUntouchedOrConvertedAlone(const ShelvedArchive& archive) {
  SCOPED_TRACE(archive.path.filename().string());
  fs::path zip = archive.path;
  zip.replace_extension(".ZIP");
  if (fs::exists(archive.path)) {
    EXPECT_EQ(ReadFile(archive.path), archive.bytes);
    EXPECT_FALSE(fs::exists(zip));
  } else {
    EXPECT_EQ(testing_support::Unzipped(zip), archive.members);
  }
}

// Nothing but the archives and their ZIPs in the directory.
void ExpectOnlyArchivesAndZips(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string extension = entry.path().extension().string();
    EXPECT_TRUE(extension == ".ARC" || extension == ".ZIP") << entry.path();
  }
}

const std::string kInUse =
    "vort: another run is using the work directory C:\\TEMP\\TMP$DRU; set VORT to give this "
    "run a work directory of its own\n";

// A run ends converting every archive it finds, or refuses to start because the other one
// holds the work directory; returns the number it converted.
int ConvertedOrRefused(const ProcessResult& result) {
  if (result.exit_code == 2) {
    EXPECT_EQ(result.out, e2e::kBanner);  // the lock is taken at the first file found
    EXPECT_EQ(result.err, kInUse);
    return 0;
  }
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with(e2e::kBanner)) << result.out;
  EXPECT_EQ(result.out.find("Error."), std::string::npos) << result.out;
  int converted = 0;
  for (size_t at = result.out.find("Done."); at != std::string::npos;
       at = result.out.find("Done.", at + 1))
    ++converted;
  EXPECT_TRUE(result.out.ends_with(e2e::Closing(converted))) << result.out;
  return converted;
}

TEST(TwoRuns, InOneDirectoryOneConvertsAndTheOtherRefuses) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    e2e::Shelf shelf;
    const auto archives = Shelve(shelf.dl(), 30, 100 * static_cast<uint32_t>(round));
    const auto results = testing_support::RunHostProgramsTogether({shelf.Run(), shelf.Run()});
    EXPECT_EQ(ConvertedOrRefused(results[0]) + ConvertedOrRefused(results[1]), 30);
    for (const ShelvedArchive& archive : archives) ExpectUntouchedOrConvertedAlone(archive);
    ExpectOnlyArchivesAndZips(shelf.dl());
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(shelf.temp()), {}),
              std::vector<fs::path>{});
  }
}

TEST(TwoRuns, OverTwoDirectoriesThatShareVortOneRunsAtATime) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    e2e::Shelf shelf;
    const fs::path other = shelf.root() / "OTHER";
    fs::create_directories(other);
    const auto here = Shelve(shelf.dl(), 25, 1000 + 100 * static_cast<uint32_t>(round));
    const auto there = Shelve(other, 25, 5000 + 100 * static_cast<uint32_t>(round));
    ProcessRun elsewhere = shelf.Run();
    elsewhere.cwd = other;
    const auto results = testing_support::RunHostProgramsTogether({shelf.Run(), elsewhere});
    const int converted_here = ConvertedOrRefused(results[0]);
    const int converted_there = ConvertedOrRefused(results[1]);
    EXPECT_TRUE(converted_here == 25 || (results[0].exit_code == 2 && converted_here == 0));
    EXPECT_TRUE(converted_there == 25 || (results[1].exit_code == 2 && converted_there == 0));
    for (const auto* archives : {&here, &there})
      for (const ShelvedArchive& archive : *archives) ExpectUntouchedOrConvertedAlone(archive);
    ExpectOnlyArchivesAndZips(shelf.dl());
    ExpectOnlyArchivesAndZips(other);
  }
}

// With work directories of their own, two runs over one directory both run, as before; the
// one that fails an archive that the other converts at the same moment leaves the other's ZIP.
TEST(TwoRuns, WithWorkDirectoriesOfTheirOwnBothRunOverOneDirectory) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    e2e::Shelf shelf;
    fs::create_directories(shelf.root() / "T1");
    fs::create_directories(shelf.root() / "T2");
    const auto archives = Shelve(shelf.dl(), 30, 9000 + 100 * static_cast<uint32_t>(round));
    const auto results = testing_support::RunHostProgramsTogether(
        {shelf.Run({}, {{"VORT", "C:\\T1"}}), shelf.Run({}, {{"VORT", "C:\\T2"}})});
    for (const ProcessResult& result : results) {
      // An archive that the other run converted first went away under this one, which logs
      // it and ends with 1.
      EXPECT_EQ(result.exit_code, result.err.empty() ? 0 : 1) << result.err;
      EXPECT_TRUE(result.out.starts_with(e2e::kBanner));
    }
    for (const ShelvedArchive& archive : archives) ExpectUntouchedOrConvertedAlone(archive);
    ExpectOnlyArchivesAndZips(shelf.dl());
  }
}

TEST(TwoRuns, AWorkDirectoryInUseRefusesTheStartWhereverVortPutsIt) {
  struct Case {
    std::string vort;      // "": unset, the root of the current drive
    std::string held;      // below the shelf's root
    std::string work;      // the work directory as the line names it
    bool outside = false;  // VORT is a host directory on no drive, which gets E:
  };
  const Case cases[] = {
      {"C:\\TEMP", "TEMP", "C:\\TEMP\\TMP$DRU"},
      {"", "", "C:\\TMP$DRU"},
      {"\\TEMP", "TEMP", "C:\\TEMP\\TMP$DRU"},
      {"D:\\", "D", "D:\\\\TMP$DRU"},
      {"", "", "E:\\TMP$DRU", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vort);
    e2e::Shelf shelf;
    testing_support::TempDir outside;
    fs::create_directories(shelf.root() / "D");
    Shelve(shelf.dl(), 2, 1);
    std::map<std::string, std::string> environment = {
        {"DOS_DRIVES", "C=" + shelf.root().string() + ";D=" + (shelf.root() / "D").string()}};
    if (!c.vort.empty()) environment["VORT"] = c.vort;
    if (c.outside) environment["VORT"] = outside.path().string();
    ProcessRun run = shelf.Run({}, environment);
    if (c.vort.empty() && !c.outside) run.environment.erase("VORT");
    const auto before = TreeOf(shelf.root());
    {
      // Refused after the banner, at the first search that finds a file; a drive of its own
      // is named before the banner.
      const HostLock lock(c.outside ? outside.path() : shelf.root() / c.held);
      const ProcessResult refused = testing_support::RunHostProgram(run);
      EXPECT_EQ(refused.exit_code, 2);
      EXPECT_EQ(refused.out,
                (c.outside ? "Drive E: is " + outside.path().string() + "\r\n" : std::string()) +
                    e2e::kBanner);
      EXPECT_EQ(refused.err, "vort: another run is using the work directory " + c.work +
                                 "; set VORT to give this run a work directory of its own\n");
      EXPECT_EQ(TreeOf(shelf.root()), before);
    }
    const ProcessResult after = testing_support::RunHostProgram(run);
    EXPECT_EQ(after.exit_code, 0);
    EXPECT_TRUE(after.out.ends_with(e2e::Closing(2))) << after.out;
  }
}

// A run killed with SIGKILL holds nothing, and the program that it started, still running,
// never held the lock.
TEST(TwoRuns, AKilledRunLeavesItsWorkDirectoryFree) {
  e2e::Shelf shelf;
  testing_support::TempDir e;
  const fs::path started = e.path() / "started";
  const fs::path release = e.path() / "release";
  // The first command that the interpreter gets waits until the test lets it go; later ones
  // fail at once.
  e.Write("WAIT.SH", "#!/bin/sh\n[ -e '" + started.string() + "' ] && exit 1\ntouch '" +
                         started.string() + "'\nwhile [ ! -e '" + release.string() +
                         "' ]; do sleep 0.01; done\n");
  fs::permissions(e.path() / "WAIT.SH", fs::perms::owner_exec, fs::perm_options::add);
  Shelve(shelf.dl(), 1, 7);
  const ProcessRun run =
      shelf.Run({}, {{"DOS_DRIVES", "C=" + shelf.root().string() + ";E=" + e.path().string()},
                     {"COMSPEC", "E:\\WAIT.SH"}});
  testing_support::StartedProcess first(run);
  while (!fs::exists(started)) usleep(1000);  // the run holds its work directory now
  first.Kill(SIGKILL);
  EXPECT_EQ(first.Wait().exit_code, 128 + SIGKILL);
  const ProcessResult second = testing_support::RunHostProgram(run);
  e.Write("release", "");
  // Not refused: its commands fail at once, so its archive stays (status 1).
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_TRUE(second.out.starts_with(e2e::kBanner)) << second.out;
}

}  // namespace

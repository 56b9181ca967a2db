// MakeZip where the disk runs full: the ZIP's drive has no room for the new one. Nothing of
// it stays, an older ZIP is as it was, the inputs stay, and the line says so.
#include "tools/archivers/zip_maker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(MakeZip, ADiskWithoutRoomForTheNewZipKeepsEverythingAsItWas) {
  testing_support::SmallDisk disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  TempDir work;
  std::mt19937 random(64);
  std::string noise(100000, '\0');  // more than the disk holds, and deflate cannot shrink it
  for (char& b : noise) b = static_cast<char>(random());
  work.Write("NOISE.BIN", noise);
  const tools::ZipJob job{.dos_name = "D:\\X.ZIP",
                          .zip = disk.path() / "X.ZIP",
                          .inputs = {{"C:\\W\\NOISE.BIN", "NOISE.BIN", work.path() / "NOISE.BIN"}},
                          .move = true};
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "an older ZIP" : "a new ZIP");
    if (older) {
      TempDir scratch;
      scratch.Write("OLD.TXT", "old");
      ASSERT_EQ(std::system(("cd '" + scratch.path().string() + "' && zip -q '" + job.zip.string() +
                             "' OLD.TXT")
                                .c_str()),
                0);
    }
    const std::string before = older ? ReadFile(job.zip) : "";
    std::vector<std::string> problems;
    EXPECT_EQ(tools::MakeZip(job, problems), tools::zip_exit::kFailed);
    EXPECT_EQ(problems, std::vector<std::string>{"the new D:\\X.ZIP cannot be written: the disk "
                                                 "is full"});
    EXPECT_EQ(ReadFile(work.path() / "NOISE.BIN"), noise);
    std::vector<fs::path> left(fs::directory_iterator(disk.path()), {});
    EXPECT_EQ(left, older ? std::vector<fs::path>{job.zip} : std::vector<fs::path>{});
    if (older) {
      EXPECT_EQ(ReadFile(job.zip), before);
    }
  }
}

}  // namespace

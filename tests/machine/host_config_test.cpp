/*
 * Checks how a drive setting is split into drives, and that one malformed or repeated entry makes
 * the whole setting throw StartRefusal.
 */
#include "machine/host/host_config.h"

#include <gtest/gtest.h>

#include "machine/services/start_refusal.h"

namespace {

TEST(ParseDriveSetting, LettersDirectoriesAndTheReadOnlyMarker) {
  // The empty entry between the two semicolons yields no drive, hence three.
  const auto drives = machine::ParseDriveSetting("c=/home/me/bbs;D:ro=/mnt/cd;;E=/odd:ro=dir");
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].host_dir, "/home/me/bbs");
  EXPECT_FALSE(drives[0].read_only);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].host_dir, "/mnt/cd");
  EXPECT_TRUE(drives[1].read_only);
  // Everything after the first '=' is the directory.
  EXPECT_EQ(drives[2].host_dir, "/odd:ro=dir");
  EXPECT_FALSE(drives[2].read_only);
}

TEST(ParseDriveSetting, RefusesWhatIsNotADrive) {
  // Case does not tell letters apart: C=/x;c=/y names C twice.
  for (const char* bad : {"C", "C=", "CD=/x", "1=/x", "C:rw=/x", "C=/x;c=/y", "=/x"})
    EXPECT_THROW(machine::ParseDriveSetting(bad), machine::StartRefusal) << bad;
}

}  // namespace

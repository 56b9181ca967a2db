// Host paths as a shell gives them, and the DOS forms that name their entries on the drives.
#include "machine/drives/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// C: over <root>/c, started in C:\DL, with C:\DL\SUB\X.ARC, `dancing to chips.arc` in C:\DL,
// D.ARC deeper below C:\DL than a DOS directory reaches, and O.ARC on no drive.
class HostPathsTest : public ::testing::Test {
 protected:
  HostPathsTest() {
    for (const fs::path& file : {c_ / "DL" / "SUB" / "X.ARC", c_ / "DL" / "dancing to chips.arc",
                                 deep_ / "D.ARC", outside_ / "O.ARC"}) {
      fs::create_directories(file.parent_path());
      root_.Write(fs::relative(file, root_.path()).string(), "archive");
    }
  }
  // The DOS form of a word, or "<outside dir>|<below>", or "none".
  std::string Word(const std::string& word) const {
    const machine::FileSystem drives({{'C', c_}}, c_ / "DL");
    return Shown(machine::PlaceOfHostWord(drives, word, c_ / "DL"));
  }
  std::string Setting(const std::string& value) const {
    const machine::FileSystem drives({{'C', c_}}, c_ / "DL");
    return Shown(machine::PlaceOfHostDirectory(drives, value));
  }
  static std::string Shown(const std::optional<machine::HostPlace>& place) {
    if (!place) return "none";
    if (!place->dos.empty()) return place->dos;
    return place->outside_dir.string() + "|" + place->below_outside;
  }

  testing_support::TempDir root_;
  const fs::path c_ = fs::canonical(root_.path()) / "c";
  const fs::path deep_ = c_ / "DL" / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" / "DDDDDDDD" /
                         "EEEEEEEE" / "FFFFFFFF" / "GGGGGGGG";
  const fs::path outside_ = fs::canonical(root_.path()) / "out";
};

TEST_F(HostPathsTest, WordsThatNameHostEntries) {
  const std::pair<std::string, std::string> cases[] = {
      {"SUB/X.ARC", "SUB\\X.ARC"},
      {"./SUB//X.ARC", "SUB\\X.ARC"},
      {"dancing to chips.arc", "DANCIN~1.ARC"},
      {"SUB", "SUB\\*.*"},
      {"SUB/", "SUB\\*.*"},
      {".", "*.*"},
      {"..", "..\\*.*"},
      {"SUB/../SUB/X.ARC", "SUB\\..\\SUB\\X.ARC"},
      {c_.string() + "/DL/SUB/X.ARC", "C:\\DL\\SUB\\X.ARC"},
      {c_.string(), "C:\\*.*"},
      {c_.string() + "/", "C:\\*.*"},
      {"../..", fs::canonical(root_.path()).string() + "|*.*"},
      {outside_.string() + "/O.ARC", outside_.string() + "|O.ARC"},
      {"../../out/O.ARC", outside_.string() + "|O.ARC"},
      {outside_.string(), outside_.string() + "|*.*"},
      // Deeper than the 63 characters of a DOS directory: on a drive of its own.
      {fs::relative(deep_, c_ / "DL").string() + "/D.ARC", deep_.string() + "|D.ARC"},
      // Words that name no host entry are DOS specifications.
      {"*.ARC", "none"},
      {"SUB\\X.ARC", "none"},
      {"sub/x.arc", "none"},
      {"D:", "none"},
      {"/DL/SUB/X.ARC", "none"},
      {"", "none"},
  };
  for (const auto& [word, shown] : cases) EXPECT_EQ(Word(word), shown) << word;
}

TEST_F(HostPathsTest, SettingsThatNameHostDirectories) {
  const std::pair<std::string, std::string> cases[] = {
      {c_.string() + "/DL/SUB", "C:\\DL\\SUB"},
      {c_.string() + "/DL/SUB/", "C:\\DL\\SUB"},
      {c_.string(), "C:"},
      {outside_.string(), outside_.string() + "|"},
      {c_.string() + "/DL/SUB/X.ARC", "none"},  // a file
      {"DL/SUB", "none"},                       // relative: a DOS path
      {"C:\\DL", "none"},
      {"/NOWHERE", "none"},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(Setting(value), shown) << value;
}

}  // namespace

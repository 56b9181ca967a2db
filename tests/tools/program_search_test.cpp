#include "tools/program_search.h"

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class ProgramSearch : public ::testing::Test {
 protected:
  ProgramSearch() {
    Program("tools/pkunpak");
    Program("tools/PAK.EXE");
    Program("tools/mdcd.com");
    Program("bin/pkzip");
    Program("bin/pkunpak");  // the tools directory comes first
    Program("other/zoo");
    dir_.Write("bin/README", "not a program");
    dir_.Write("bin/notes", "no execute permission");
  }
  fs::path Program(const std::string& name) {
    const fs::path path = dir_.Write(name, "#!/bin/true\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::optional<fs::path> Find(std::string_view name, const std::string& path_setting) const {
    return tools::FindProgram(name, dir_.path() / "tools", path_setting);
  }

  testing_support::TempDir dir_;
  const std::string path_ = (dir_.path() / "bin").string() + ":" + (dir_.path() / "other").string();
};

TEST_F(ProgramSearch, NamesMatchWithoutRegardToCaseWithOrWithoutExtension) {
  const fs::path root = dir_.path();
  struct Case {
    const char* name;
    fs::path found;
  };
  for (const Case& c :
       {Case{"PKUNPAK", root / "tools/pkunpak"}, Case{"pkunpak.exe", root / "tools/pkunpak"},
        Case{"PAK", root / "tools/PAK.EXE"}, Case{"pak.exe", root / "tools/PAK.EXE"},
        Case{"MDCD", root / "tools/mdcd.com"}, Case{"PKZIP", root / "bin/pkzip"},
        Case{"Zoo.Com", root / "other/zoo"}}) {
    EXPECT_EQ(Find(c.name, path_), c.found) << c.name;
  }
}

TEST_F(ProgramSearch, OnlyExecutableFilesOutsideTheCurrentDirectoryAreFound) {
  for (const char* name : {"README", "notes", "NOPE", "", "bin/pkzip", "C:\\PKZIP", "..\\PKZIP"})
    EXPECT_FALSE(Find(name, path_)) << name;
}

TEST_F(ProgramSearch, RelativeAndEmptyPathEntriesAreNeverSearched) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir_.path() / "bin");
  EXPECT_FALSE(Find("PKZIP", ".:bin::"));
  EXPECT_FALSE(Find("PKZIP", ""));
  EXPECT_EQ(Find("PKZIP", ".:" + (dir_.path() / "bin").string()), dir_.path() / "bin/pkzip");
  fs::current_path(saved);
}

}  // namespace

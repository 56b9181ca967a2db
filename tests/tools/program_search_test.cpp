/*
 * Checks which program a typed name leads to, using a small tree of files in a temporary
 * directory. The fixture writes the tree and holds a table of the machine's own programs and a
 * path setting of two absolute directories. Each test passes a name and a setting to Find, which
 * turns the result into one string to compare.
 */
#include "tools/program_search.h"

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void Nothing() {}

// The machine's own PKUNPAK, PAK and MDCD; pkzip and another pkunpak in bin, zoo in other.
class ProgramSearch : public ::testing::Test {
 protected:
  ProgramSearch() {
    Program("bin/pkzip");
    Program("bin/pkunpak");  // the machine's own comes first
    Program("other/zoo");
    Program("other/Probe.Exe");
    Program("other/mdcd.com");
    dir_.Write("bin/README", "not a program");
    dir_.Write("bin/notes", "no execute permission");
  }
  fs::path Program(const std::string& name) {
    const fs::path path = dir_.Write(name, "#!/bin/true\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // What the name finds: the name of the machine's own program, or the host path.
  std::string Find(std::string_view name, const std::string& path_setting) const {
    // The prefix "own " keeps a hit in the table apart from a host path; host is read only when
    // own is null.
    const auto found = tools::FindProgram(name, own_, path_setting);
    if (!found) return "nothing";
    return found->own != nullptr ? "own " + std::string(found->own->name) : found->host.string();
  }

  testing_support::TempDir dir_;
  const std::vector<machine::OwnProgram> own_ = {
      {"PKUNPAK", Nothing}, {"PAK", Nothing}, {"MDCD", Nothing}};
  // Built from dir_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  const std::string path_ = (dir_.path() / "bin").string() + ":" + (dir_.path() / "other").string();
};

TEST_F(ProgramSearch, TheMachinesOwnComeFirstThenThePathInAnyCaseWithOrWithoutExtension) {
  const fs::path root = dir_.path();
  struct Case {
    const char* name;
    std::string found;
  };
  // other/mdcd.com is executable too, yet the table wins. Zoo.Com finds a file without extension,
  // PROBE one with it.
  for (const Case& c : {Case{"PKUNPAK", "own PKUNPAK"}, Case{"pkunpak.exe", "own PKUNPAK"},
                        Case{"Pak.Com", "own PAK"}, Case{"MDCD", "own MDCD"},
                        Case{"mdcd.com", "own MDCD"}, Case{"PKZIP", (root / "bin/pkzip").string()},
                        Case{"pkzip.exe", (root / "bin/pkzip").string()},
                        Case{"Zoo.Com", (root / "other/zoo").string()},
                        Case{"PROBE", (root / "other/Probe.Exe").string()}}) {
    EXPECT_EQ(Find(c.name, path_), c.found) << c.name;
  }
}

TEST_F(ProgramSearch, OnlyExecutableFilesOutsideTheCurrentDirectoryAreFound) {
  for (const char* name :
       {"README", "notes", "NOPE", "", "bin/pkzip", "C:\\PKZIP", "..\\PKZIP", "C:PAK", "\\PAK"})
    EXPECT_EQ(Find(name, path_), "nothing") << name;
}

TEST_F(ProgramSearch, RelativeAndEmptyPathEntriesAreNeverSearched) {
  const fs::path saved = fs::current_path();
  // From inside bin, "." or an empty entry would reach pkzip if it were searched.
  fs::current_path(dir_.path() / "bin");
  EXPECT_EQ(Find("PKZIP", ".:bin::"), "nothing");
  EXPECT_EQ(Find("PKZIP", ""), "nothing");
  EXPECT_EQ(Find("PKZIP", ".:" + (dir_.path() / "bin").string()),
            (dir_.path() / "bin/pkzip").string());
  EXPECT_EQ(Find("PAK", ""), "own PAK");
  fs::current_path(saved);
}

}  // namespace

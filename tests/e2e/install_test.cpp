// What `cmake --install` puts in place: vort, its tools and its manual page, and vort run from
// there converting an archive. The test writes nothing into the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunHostProgram;

// The build's install script, which `cmake --install` runs, copied into `dir` with the list of
// what it installed (install_manifest.txt) written there instead of into the build.
fs::path InstallScriptIn(const fs::path& dir) {
  const std::string build = VORT_BUILD_DIR;
  std::string script = testing_support::ReadFile(build + "/cmake_install.cmake");
  // The match ends at the slash after the build directory, so only the front of the path is
  // swapped: `file(WRITE "/b/install_manifest.txt"` becomes `file(WRITE
  // "/tmp/x/install_manifest.txt"` when the build is /b and `dir` is /tmp/x.
  const std::string manifest = "file(WRITE \"" + build + "/";
  const size_t at = script.find(manifest);
  // An empty path tells the caller that the text was not found; running the script unpatched could
  // write the list into the build.
  if (at == std::string::npos) return {};
  script.replace(at, manifest.size(), "file(WRITE \"" + dir.string() + "/");
  const fs::path copy = dir / "cmake_install.cmake";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // copy before CMake reads it.
  std::ofstream(copy, std::ios::binary) << script;
  return copy;
}

TEST(Install, PutsVortItsToolsAndItsManualPageInPlace) {
  testing_support::TempDir prefix;
  testing_support::TempDir scripts;
  // The build may already hold a manifest from an earlier install, so its presence and text are
  // recorded first and compared after the run.
  const fs::path build_manifest = fs::path(VORT_BUILD_DIR) / "install_manifest.txt";
  const bool had_manifest = fs::exists(build_manifest);
  const std::string manifest_before = testing_support::ReadFile(build_manifest);
  const fs::path script = InstallScriptIn(scripts.path());
  ASSERT_FALSE(script.empty()) << "no manifest line in the build's install script";
  // CMake needs the -D definition ahead of -P for the script to see the prefix.
  const auto installed = RunHostProgram(
      {.program = CMAKE_COMMAND,
       .arguments = {"-DCMAKE_INSTALL_PREFIX=" + prefix.path().string(), "-P", script.string()}});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  // Shows that the redirected write took place, so the unchanged build manifest below is not just
  // the result of no list being written.
  EXPECT_TRUE(fs::exists(scripts.path() / "install_manifest.txt"));
  EXPECT_EQ(fs::exists(build_manifest), had_manifest);
  EXPECT_EQ(testing_support::ReadFile(build_manifest), manifest_before);

  const fs::path page = prefix.path() / "share" / "man" / "man1" / "vort.1";
  // `-l` formats the page at this path instead of searching for an installed one, and MANWIDTH
  // fixes the line width whatever the terminal.
  const auto man = RunHostProgram({.program = "/usr/bin/man",
                                   .arguments = {"-l", page.string()},
                                   .environment = {{"MANWIDTH", "80"}}});
  EXPECT_EQ(man.exit_code, 0) << man.err;
  // VORT_VERSION must be a string literal, since it is joined to "vort " at compile time.
  for (const char* part : {"VORT(1)", "vort " VORT_VERSION, "SYNOPSIS", "ENVIRONMENT", "DOS_DRIVES",
                           "COMSPEC", "VORT_BAD.LOG", "EXIT STATUS", "vort '*.ARC'", "OPTIONS",
                           "--dry-run", "--recursive", "only with -r"})
    EXPECT_NE(man.out.find(part), std::string::npos) << part << "\n" << man.out;

  const fs::path vort = prefix.path() / "bin" / "vort";
  EXPECT_EQ(RunHostProgram({.program = vort, .arguments = {"--version"}}).out,
            "vort " VORT_VERSION "\n");
  testing_support::TempDir shelf;
  testing_support::MakeArc(shelf.path() / "OLD.ARC", testing_support::SeededMembers(3, 2));
  // With no arguments, vort has only its working directory to find OLD.ARC by.
  const auto run = RunHostProgram({.program = vort, .cwd = shelf.path()});
  EXPECT_EQ(run.out, e2e::kBanner + e2e::Progress("OLD.ARC") + "Done.\r\n" + e2e::Closing(1));
  // Opens the converted archive itself, because the printed progress alone would not prove that
  // both members reached it.
  EXPECT_EQ(testing_support::Unzipped(shelf.path() / "OLD.ZIP").size(), 2u);
}

}  // namespace

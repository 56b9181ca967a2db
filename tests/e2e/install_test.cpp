// What `cmake --install` puts in place: vort, its tools and its manual page, and vort run from
// there converting an archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/vort_output.h"
#include "tests/support/arc_archives.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunHostProgram;

TEST(Install, PutsVortItsToolsAndItsManualPageInPlace) {
  testing_support::TempDir prefix;
  const auto installed = RunHostProgram(
      {.program = CMAKE_COMMAND,
       .arguments = {"--install", VORT_BUILD_DIR, "--prefix", prefix.path().string()}});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  const fs::path page = prefix.path() / "share" / "man" / "man1" / "vort.1";
  const auto man = RunHostProgram({.program = "/usr/bin/man",
                                   .arguments = {"-l", page.string()},
                                   .environment = {{"MANWIDTH", "80"}}});
  EXPECT_EQ(man.exit_code, 0) << man.err;
  for (const char* part : {"VORT(1)", "vort " VORT_VERSION, "SYNOPSIS", "ENVIRONMENT", "DOS_DRIVES",
                           "COMSPEC", "VORT_BAD.LOG", "EXIT STATUS", "vort '*.ARC'"})
    EXPECT_NE(man.out.find(part), std::string::npos) << part << "\n" << man.out;

  const fs::path vort = prefix.path() / "bin" / "vort";
  EXPECT_EQ(RunHostProgram({.program = vort, .arguments = {"--version"}}).out,
            "vort " VORT_VERSION "\n");
  testing_support::TempDir shelf;
  testing_support::MakeArc(shelf.path() / "OLD.ARC", testing_support::SeededMembers(3, 2));
  const auto run = RunHostProgram({.program = vort, .cwd = shelf.path()});
  EXPECT_EQ(run.out, e2e::kBanner + e2e::Progress("OLD.ARC") + "Done.\r\n" + e2e::Closing(1));
  EXPECT_EQ(testing_support::Unzipped(shelf.path() / "OLD.ZIP").size(), 2u);
}

}  // namespace

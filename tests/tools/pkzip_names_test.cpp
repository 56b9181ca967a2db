// The files that PKZIP's pattern finds in a directory, and the names their members get: the
// host name, which is the DOS name where the two agree, read back by an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/lines.h"
#include "tests/support/run_process.h"
#include "tests/support/test_machine.h"
#include "tests/support/zip_reading.h"
#include "tools/archivers/dos_arguments.h"
#include "tools/archivers/zip_maker.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(PkzipNames, EveryFileOfTheDirectoryReachesTheZipUnderItsHostName) {
  testing_support::TestMachineSetup setup;
  // The names mix valid DOS names with ones that are not: a leading dot, blanks, lower case, too
  // many characters. "-dash" has no dot at all, yet "*.*" must find it, as it does in DOS.
  const std::vector<std::string> host_names = {
      ".profile",  "lower.txt", "a b.txt",  "dancing to chips.mod",
      "UPPER.TXT", "-dash",     "MiXed.Txt"};
  for (const std::string& name : host_names) setup.root.Write("W/" + name, "the file " + name);
  machine::Machine machine(setup.config);
  std::string why;
  const auto files = tools::MatchingFiles(machine, "C:\\W\\*.*", why);
  ASSERT_TRUE(files) << why;
  std::vector<std::string> members;
  for (const tools::ZipInput& file : *files) {
    members.push_back(file.member);
    // The member's name is the host name, unchanged in case and blanks, so joining it to the
    // directory must give the host path. The DOS path stands beside it under the drive's own
    // directory.
    EXPECT_EQ(file.host_path, setup.root.path() / "W" / file.member);
    EXPECT_TRUE(file.dos_path.starts_with("C:\\W\\")) << file.dos_path;
  }
  // Both lists are sorted before they are compared, so this check does not depend on the order in
  // which the files are found.
  std::sort(members.begin(), members.end());
  std::vector<std::string> expected = host_names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(members, expected);

  // With move set, MakeZip deletes the inputs once they are in the zip, which the last check sees
  // as an empty W. The zip lies beside W and not in it, so it does not disturb that check.
  tools::ZipJob job{
      .dos_name = "C:\\X.ZIP", .zip = setup.root.path() / "X.ZIP", .inputs = *files, .move = true};
  std::vector<std::string> problems;
  EXPECT_EQ(tools::MakeZip(job, problems), tools::zip_exit::kDone);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(testing_support::ZipNames(job.zip), expected);
  EXPECT_TRUE(fs::is_empty(setup.root.path() / "W"));
}

TEST(PkzipNames, APatternThatFindsNothingOrLeadsNowhere) {
  testing_support::TestMachineSetup setup;
  fs::create_directories(setup.root.path() / "EMPTY");
  TempDir outside;
  outside.Write("SECRET.TXT", "not on the drive");
  fs::create_directories(setup.root.path() / "L");
  // The link's own name lies on the drive but the file it leads to does not.
  fs::create_symlink(outside.path() / "SECRET.TXT", setup.root.path() / "L" / "LINK.TXT");
  machine::Machine machine(setup.config);
  std::string why;
  const auto none = tools::MatchingFiles(machine, "C:\\EMPTY\\*.*", why);
  // A directory that exists but holds no match gives an empty list, which is a result. A missing
  // directory gives no result and a reason in why.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(tools::MatchingFiles(machine, "C:\\NOPE\\*.*", why));
  EXPECT_EQ(why, "C:\\NOPE\\*.*: path not found");
  // One link that leads out fails the whole pattern, and the reason names the link's DOS path
  // instead of the pattern.
  EXPECT_FALSE(tools::MatchingFiles(machine, "C:\\L\\*.*", why));
  EXPECT_EQ(why, "C:\\L\\LINK.TXT: a link out of the drive");
}

// -r takes the files of the subdirectories too, -p names them by their paths from the
// pattern's directory (host names, '/'-separated), a directory where nothing is taken below
// it as a member of its own; -m then leaves only what the pattern did not find.
TEST(PkzipNames, ATreeIsWalkedAndNamedAsAskedAndMovedOut) {
  struct Case {
    const char* what;
    tools::TreeWalk walk;
    std::string pattern;
    std::vector<std::string> members;
    std::vector<std::string> left;  // below W after -m, as TreeOf names them
  };
  // Without recurse only TOP.TXT is taken, whether or not paths is set. With recurse alone the
  // members have bare names and the emptied directories go too. With both, EMPTY/ becomes a member
  // because nothing below it is taken. For "*.TXT", KEEP.DAT is not found, so SUB stays on the
  // disk, while SUB/DEEP is emptied and goes. SUB/ is still no member, as files below it were
  // taken. The pattern ignores case: it finds a.txt.
  const std::vector<Case> cases = {
      {"no walk",
       {},
       "*.*",
       {"TOP.TXT"},
       {"EMPTY/", "Long Dir/", "Long Dir/b.txt", "SUB/", "SUB/DEEP/", "SUB/DEEP/C.TXT",
        "SUB/KEEP.DAT", "SUB/a.txt"}},
      {"paths only",
       {.paths = true},
       "*.*",
       {"TOP.TXT"},
       {"EMPTY/", "Long Dir/", "Long Dir/b.txt", "SUB/", "SUB/DEEP/", "SUB/DEEP/C.TXT",
        "SUB/KEEP.DAT", "SUB/a.txt"}},
      {"names only",
       {.recurse = true},
       "*.*",
       {"C.TXT", "KEEP.DAT", "TOP.TXT", "a.txt", "b.txt"},
       {}},
      {"paths",
       {.recurse = true, .paths = true},
       "*.*",
       {"EMPTY/", "Long Dir/b.txt", "SUB/DEEP/C.TXT", "SUB/KEEP.DAT", "SUB/a.txt", "TOP.TXT"},
       {}},
      {"paths of some",
       {.recurse = true, .paths = true},
       "*.TXT",
       {"EMPTY/", "Long Dir/b.txt", "SUB/DEEP/C.TXT", "SUB/a.txt", "TOP.TXT"},
       {"SUB/", "SUB/KEEP.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh tree, since the move of the case before has emptied its own.
    testing_support::TestMachineSetup setup;
    for (const char* name :
         {"TOP.TXT", "SUB/a.txt", "SUB/KEEP.DAT", "SUB/DEEP/C.TXT", "Long Dir/b.txt"})
      setup.root.Write(std::string("W/") + name, std::string("the file ") + name);
    fs::create_directories(setup.root.path() / "W" / "EMPTY");
    machine::Machine machine(setup.config);
    std::string why;
    // The job is made before the search because MatchingFiles fills job.directories through the
    // pointer; the inputs come after, once the search is known to have worked.
    tools::ZipJob job{.dos_name = "C:\\X.ZIP", .zip = setup.root.path() / "X.ZIP", .move = true};
    const auto files =
        tools::MatchingFiles(machine, "C:\\W\\" + c.pattern, why, c.walk, &job.directories);
    ASSERT_TRUE(files) << why;
    job.inputs = *files;
    std::vector<std::string> problems;
    EXPECT_EQ(tools::MakeZip(job, problems), tools::zip_exit::kDone);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(testing_support::ZipNames(job.zip), c.members);
    std::vector<std::string> left;
    // The slash marks directories, so that a directory left behind cannot pass for a file of the
    // same name.
    for (const auto& entry : fs::recursive_directory_iterator(setup.root.path() / "W"))
      left.push_back(fs::relative(entry.path(), setup.root.path() / "W").string() +
                     (entry.is_directory() ? "/" : ""));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
  }
}

// A path is marked as UTF-8 only where one of its components is a long name: a DOS name in
// the code page stays so even where its bytes would read as UTF-8.
TEST(PkzipNames, APathIsUtf8WhereAComponentIsALongName) {
  testing_support::TestMachineSetup setup;
  // The bytes C3 A9 are one letter in UTF-8 but two characters in a DOS code page. "D" with these
  // two is short enough for a DOS name, so its path stays unmarked. In the third path the
  // directory is the same, but the long file name below it marks the whole path.
  setup.root.Write("W/D\xC3\xA9/A.TXT", "under a DOS name");
  setup.root.Write("W/Long \xC3\xA9/B.TXT", "under a long name");
  setup.root.Write("W/D\xC3\xA9/long \xC3\xA9.txt", "a long name under a DOS name");
  machine::Machine machine(setup.config);
  std::string why;
  tools::ZipJob job{.dos_name = "C:\\X.ZIP", .zip = setup.root.path() / "X.ZIP"};
  const auto files =
      tools::MatchingFiles(machine, "C:\\W\\*.*", why, {.recurse = true, .paths = true});
  ASSERT_TRUE(files) << why;
  job.inputs = *files;
  std::vector<std::string> problems;
  ASSERT_EQ(tools::MakeZip(job, problems), tools::zip_exit::kDone);
  // Python decodes a name as UTF-8 if flag bit 0x800 is set and as cp437 if not. Encoding it back
  // the same way gives the raw bytes of the zip, and printing them as hex keeps the output plain
  // ASCII whatever the locale.
  const auto listed = testing_support::RunHostProgram(
      {.program = "/usr/bin/python3",
       .arguments = {"-c",
                     "import sys, zipfile\n"
                     "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                     "  print(i.orig_filename.encode('cp437' if i.flag_bits & 0x800 == 0\n"
                     "        else 'utf-8').hex(), i.flag_bits & 0x800 != 0)",
                     job.zip.string()}});
  std::vector<std::string> lines;
  std::stringstream in(listed.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  auto hex = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      char byte[3];
      // Without the cast a char of 0xC3 could be negative and print as ffffffc3, cut off to "ff"
      // by the buffer, which holds two digits and the terminating null.
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
      out += byte;
    }
    return out;
  };
  // The first line comes out as "44c3a92f412e545854 False": the name's bytes, then whether the
  // UTF-8 bit is set, as Python prints it.
  std::vector<std::string> expected = {hex("D\xC3\xA9/A.TXT") + " False",
                                       hex("Long \xC3\xA9/B.TXT") + " True",
                                       hex("D\xC3\xA9/long \xC3\xA9.txt") + " True"};
  std::sort(expected.begin(), expected.end());
  // The script's error output goes with a failure, since a script that could not run would show
  // only as missing lines.
  EXPECT_EQ(lines, expected) << listed.err;
}

}  // namespace

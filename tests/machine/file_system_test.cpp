/*
 * Checks how DOS paths, drive letters and directory calls map onto real host directories made in a
 * temporary tree. Some tests build a FileSystem over that tree and look at the Resolution it
 * returns; others construct a TestMachine and go through machine::Dos(), so error codes, current
 * directories and critical errors are checked as a program would see them. Host files are created,
 * moved or removed directly, beside the machine, to show what a later call makes of the change.
 * The tests of critical errors share the global g_seen, which the Record handler appends to, so
 * each of them clears it before installing that handler.
 */
#include "machine/drives/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/names/directory_cache.h"
#include "tests/support/run_process.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using machine::CriticalAction;
using machine::CriticalError;
using machine::Device;
using machine::FileSystem;
using machine::Resolution;
namespace dos_error = machine::dos_error;
namespace critical_code = machine::critical_code;
using testing_support::DriveLayout;
using testing_support::kDrivesAC;
using testing_support::TestMachine;

// Gives the directory as text without drive letter or leading backslash. The drive counts from one
// here, 0 being the current drive, so 1 is A: and 3 is C:. The buffer has room for 63 characters
// and the closing zero, and starts zeroed so that it reads as a string.
std::string CurrentDirectory(machine::Machine& dos, uint8_t drive) {
  std::array<uint8_t, 64> out{};
  EXPECT_EQ(dos.GetCurrentDirectory(drive, out), dos_error::kNone);
  return reinterpret_cast<const char*>(out.data());
}

// A drive C: whose DL directory holds a mix of host names.
class ResolveTest : public ::testing::Test {
 protected:
  // The names cover the ways in which a host name can relate to a DOS name: already a DOS name,
  // the same but for case, and too long or spaced, so that it is reached only through an alias
  // such as DANCIN~1.MOD.
  ResolveTest() {
    t.File("c/DL/OLD.ARC");
    t.File("c/DL/notes.txt");
    t.File("c/DL/dancing to chips.mod");
    t.File("c/DL/Long Directory/x.txt");
    t.File("c/DL/subdirec/inner.txt");
  }
  // The host directory passed last makes C: the current drive with its root as current directory,
  // which is why the cases can leave out the drive or start without a backslash.
  FileSystem Drives() const {
    return FileSystem({{'A', t.Host("a")}, {'C', t.Host("c")}}, t.Host("c"));
  }
  TestMachine t{kDrivesAC, "c"};
};

TEST_F(ResolveTest, ExistingEntries) {
  // The error tells where a path broke. A last name that is missing or malformed (A<B) is a file
  // not found; a missing directory on the way, a file used as one, a step above the root, an
  // unmapped drive or a trailing backslash is a path not found. Names are cut before they are
  // matched: SUBDIRECTORY becomes SUBDIREC and so finds subdirec.
  const struct {
    const char* dos_path;
    const char* host;  // below c/, or empty when an error is expected
    machine::ErrorCode error;
  } cases[] = {
      {"C:\\DL\\OLD.ARC", "DL/OLD.ARC", 0},
      {"c:/dl/old.arc", "DL/OLD.ARC", 0},
      {"\\DL\\NOTES.TXT", "DL/notes.txt", 0},
      {"DL\\DANCIN~1.MOD", "DL/dancing to chips.mod", 0},
      {"\\DL\\LONGDI~1\\X.TXT", "DL/Long Directory/x.txt", 0},
      {"\\DL\\subdirec\\..\\OLD.ARC", "DL/OLD.ARC", 0},
      {"\\DL\\.\\OLD.ARC", "DL/OLD.ARC", 0},
      {"\\DL\\OLD.ARCHIVE", "DL/OLD.ARC", 0},  // cut to 8.3
      {"\\DL\\SUBDIRECTORY\\INNER.TXT", "DL/subdirec/inner.txt", 0},
      {"\\DL\\SUBDIREC", "DL/subdirec", 0},
      {"\\DL\\MISSING.ARC", "", dos_error::kFileNotFound},
      {"\\NOWHERE\\OLD.ARC", "", dos_error::kPathNotFound},
      {"\\DL\\OLD.ARC\\X", "", dos_error::kPathNotFound},
      {"\\..\\X", "", dos_error::kPathNotFound},
      {"B:\\X", "", dos_error::kPathNotFound},
      {"\\DL\\", "", dos_error::kPathNotFound},
      {"\\DL\\A<B", "", dos_error::kFileNotFound},
  };
  const FileSystem drives = Drives();
  for (const auto& c : cases) {
    const Resolution r = drives.Resolve(c.dos_path);
    EXPECT_FALSE(r.critical) << c.dos_path;
    EXPECT_EQ(r.error, c.error) << c.dos_path;
    if (c.error == 0) {
      // Compares the identity of the files, not the spelling of the paths, so a link on the way to
      // the temporary tree makes no difference.
      EXPECT_TRUE(fs::equivalent(r.host, t.Host("c") / c.host)) << c.dos_path << " " << r.host;
      // Drives in a Resolution count from zero, so 2 is C:.
      EXPECT_EQ(r.drive, 2);
    }
  }
}

// Both host names read README.TXT in DOS form, and only one entry can hold that name. The one
// spelled so on the host keeps it, and readme.txt gets the alias README~1.TXT. A spelling that
// matches neither exactly, Readme.Txt, goes to the holder of the plain name.
TEST_F(ResolveTest, AnExactHostNameIsPreferredAndTheOtherIsReachedByItsAlias) {
  t.File("c/TWO/readme.txt", "lower");
  t.File("c/TWO/README.TXT", "upper");
  const FileSystem drives = Drives();
  EXPECT_EQ(drives.Resolve("\\TWO\\readme.txt").host.filename(), "readme.txt");
  EXPECT_EQ(drives.Resolve("\\TWO\\README.TXT").host.filename(), "README.TXT");
  EXPECT_EQ(drives.Resolve("\\TWO\\Readme.Txt").host.filename(), "README.TXT");
  EXPECT_EQ(drives.Resolve("\\TWO\\README~1.TXT").host.filename(), "readme.txt");
}

// A device name counts whatever its extension, so nul.txt is NUL, and no such file need exist. The
// directory before it must exist, though: \NOWHERE\NUL is a path error and not a device.
TEST_F(ResolveTest, DevicesInEveryExistingDirectory) {
  const FileSystem drives = Drives();
  EXPECT_EQ(drives.Resolve("\\DL\\NUL").device, Device::kNul);
  EXPECT_EQ(drives.Resolve("nul.txt").device, Device::kNul);
  EXPECT_EQ(drives.Resolve("\\DL\\CON").device, Device::kCon);
  EXPECT_EQ(drives.Resolve("\\NOWHERE\\NUL").error, dos_error::kPathNotFound);
}

// For a name that is free, the host name is made from the DOS name: averylongname.text keeps 8 and
// 3 characters and becomes AVERYLON.TEX. For a name that is taken, the entry's own host spelling
// comes back, so notes.txt is not respelled.
TEST_F(ResolveTest, NewEntriesAreNamedInUpperCaseAndCut) {
  const FileSystem drives = Drives();
  const Resolution fresh = drives.ResolveNew("\\dl\\new.txt");
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh.exists);
  EXPECT_EQ(fresh.host.filename(), "NEW.TXT");
  // The DOS path is kept without drive letter and leading backslash.
  EXPECT_EQ(fresh.dos_path, "DL\\NEW.TXT");
  EXPECT_EQ(drives.ResolveNew("\\DL\\averylongname.text").host.filename(), "AVERYLON.TEX");
  const Resolution existing = drives.ResolveNew("\\DL\\NOTES.TXT");
  ASSERT_TRUE(existing.ok());
  EXPECT_TRUE(existing.exists);
  EXPECT_EQ(existing.host.filename(), "notes.txt");
  EXPECT_EQ(drives.ResolveNew("\\NOWHERE\\X").error, dos_error::kPathNotFound);
}

TEST(FileSystemStart, CurrentDriveIsTheOneHoldingTheHostDirectory) {
  TestMachine t{kDrivesAC, "c"};
  t.Dir("c/DL/OLD");
  t.Dir("c/deep/x");
  t.Dir("c/Long Directory");
  std::string deep = "c";
  for (int i = 0; i < 8; ++i) deep += "/ABCDEFGH";  // 71 characters as a DOS path
  t.Dir(deep);
  t.Dir("elsewhere");
  // Where two drives hold the directory, the deeper one wins: c/deep/x lies under both C: and D:,
  // and becomes D:\X. Where none holds it, the first drive of the list is current at its root,
  // hence C: for "elsewhere". The deep path falls back the same way, to A:, since its 8 names of 8
  // characters and 7 separators make 71, over the limit of 63. With no drives given, the result is
  // C: at its root.
  const struct {
    std::vector<machine::DriveMapping> drives;
    std::string cwd;
    uint8_t drive;
    std::string dir;
  } cases[] = {
      {{{'A', t.Host("a")}, {'C', t.Host("c")}}, "c/DL/OLD", 2, "DL\\OLD"},
      {{{'A', t.Host("a")}, {'C', t.Host("c")}, {'D', t.Host("c/deep")}}, "c/deep/x", 3, "X"},
      {{{'A', t.Host("a")}, {'C', t.Host("c")}}, "c/Long Directory", 2, "LONGDI~1"},
      {{{'C', t.Host("c")}, {'A', t.Host("a")}}, "elsewhere", 2, ""},
      {{{'A', t.Host("a")}, {'C', t.Host("c")}}, deep, 0, ""},
      {{}, "c/DL", 2, ""},
  };
  for (const auto& c : cases) {
    const FileSystem drives(c.drives, t.Host(c.cwd));
    EXPECT_EQ(drives.current_drive(), c.drive) << c.cwd;
    EXPECT_EQ(drives.CurrentDirectory(c.drive), c.dir) << c.cwd;
  }
}

TEST(Drives, SelectingALetterThatIsNoDriveChangesNothing) {
  TestMachine t{kDrivesAC, "c"};
  machine::Machine& dos = machine::Dos();
  EXPECT_EQ(dos.CurrentDrive(), 2);
  // SelectDrive and CurrentDrive count from zero, so 1 is B:, which has no mapping here; the call
  // still returns 26 and leaves C: current. GetCurrentDirectory counts from one, so the 2 passed
  // to it below is B: as well.
  EXPECT_EQ(dos.SelectDrive(1), 26);
  EXPECT_EQ(dos.CurrentDrive(), 2);
  dos.SelectDrive(0);
  EXPECT_EQ(dos.CurrentDrive(), 0);
  std::array<uint8_t, 64> out{};
  EXPECT_EQ(dos.GetCurrentDirectory(2, out), dos_error::kInvalidDrive);  // B:
}

TEST(Drives, EachDriveKeepsItsOwnCurrentDirectory) {
  TestMachine t{kDrivesAC, "c"};
  t.Dir("a/WORK");
  t.Dir("c/DL/Long Directory");
  t.File("c/DL/FILE.TXT");
  machine::Machine& dos = machine::Dos();
  // Changing the directory of A: does not select A:. The next path names no drive and therefore
  // still applies to C:.
  EXPECT_EQ(dos.ChangeDirectory("a:\\work"), dos_error::kNone);
  EXPECT_EQ(dos.ChangeDirectory("\\DL\\LONGDI~1"), dos_error::kNone);
  EXPECT_EQ(CurrentDirectory(dos, 0), "DL\\LONGDI~1");
  EXPECT_EQ(CurrentDirectory(dos, 1), "WORK");
  EXPECT_EQ(dos.ChangeDirectory(".."), dos_error::kNone);
  EXPECT_EQ(CurrentDirectory(dos, 3), "DL");
  // A file, a missing name and an unmapped drive are refused with the same error, and the last
  // check shows that these failures leave the current directory as it was.
  EXPECT_EQ(dos.ChangeDirectory("FILE.TXT"), dos_error::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("MISSING"), dos_error::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("B:\\"), dos_error::kPathNotFound);
  EXPECT_EQ(CurrentDirectory(dos, 0), "DL");
}

TEST(Drives, ACurrentDirectoryHoldsAtMost63Characters) {
  TestMachine t{kDrivesAC, "c"};
  // Six names of 8 characters with their separators make 54, and ABCDE.FGH adds 9, which is
  // exactly 63.
  const std::string path63 =
      "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDE.FGH";
  ASSERT_EQ(path63.size(), 63u);
  std::string host = "c/" + path63;
  std::replace(host.begin(), host.end(), '\\', '/');
  t.Dir(host);
  t.Dir(host + "/X");
  machine::Machine& dos = machine::Dos();
  EXPECT_EQ(dos.ChangeDirectory(("\\" + path63).c_str()), dos_error::kNone);
  EXPECT_EQ(CurrentDirectory(dos, 0), path63);
  // The directory X exists on the host, but entering it would make the path 65 characters long, so
  // it is refused for its length alone.
  EXPECT_EQ(dos.ChangeDirectory("X"), dos_error::kPathNotFound);
  EXPECT_EQ(CurrentDirectory(dos, 0), path63);
}

TEST(Directories, MakeCreatesUpperCaseNamesAndRefusesExistingOnes) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/notes.txt");
  machine::Machine& dos = machine::Dos();
  EXPECT_EQ(dos.MakeDirectory("C:\\newdir"), dos_error::kNone);
  EXPECT_TRUE(fs::is_directory(t.Host("c/NEWDIR")));
  // An entry of either kind blocks the name, and it is matched by its DOS name: notes.txt on the
  // host stands in the way of NOTES.TXT.
  EXPECT_EQ(dos.MakeDirectory("NEWDIR"), dos_error::kAccessDenied);
  EXPECT_EQ(dos.MakeDirectory("NOTES.TXT"), dos_error::kAccessDenied);
  EXPECT_EQ(dos.MakeDirectory("\\NOWHERE\\X"), dos_error::kPathNotFound);
  EXPECT_EQ(dos.MakeDirectory("B:\\X"), dos_error::kPathNotFound);
}

// Whatever makes a new entry (create, make directory, rename) gives it the host name of the
// base whose name part its DOS name has, and the entry shows under the name it was made with.
TEST(NewEntries, TakeTheHostNameOfTheBaseWhosePartTheirNameHas) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/DL/dancing to chips.mod");
  t.File("c/DL/notes.txt");
  // These two collide in DOS form: T.ARC keeps its name and t.arc shows as T~1.ARC. A new T~1.ZIP
  // therefore belongs to the lower-case base and becomes t.zip, while renaming T.ARC to T.OLD
  // stays in upper case.
  t.File("c/DL/T.ARC");
  t.File("c/DL/t.arc");
  machine::Machine& dos = machine::Dos();
  uint16_t handle = 0;
  ASSERT_EQ(dos.Create("\\DL\\DANCIN~1.TXT", 0, handle), dos_error::kNone);
  EXPECT_EQ(dos.Close(handle), dos_error::kNone);
  ASSERT_EQ(dos.Create("\\DL\\T~1.ZIP", 0, handle), dos_error::kNone);
  EXPECT_EQ(dos.Close(handle), dos_error::kNone);
  EXPECT_EQ(dos.MakeDirectory("\\DL\\NOTES"), dos_error::kNone);
  EXPECT_EQ(dos.Rename("\\DL\\DANCIN~1.MOD", "\\DL\\DANCIN~1.BAK"), dos_error::kNone);
  EXPECT_EQ(dos.Rename("\\DL\\T.ARC", "\\DL\\T.OLD"), dos_error::kNone);
  for (const char* host : {"dancing to chips.txt", "t.zip", "dancing to chips.bak", "T.OLD"})
    EXPECT_TRUE(fs::is_regular_file(t.Host("c/DL") / host)) << host;
  EXPECT_TRUE(fs::is_directory(t.Host("c/DL/notes")));
  EXPECT_FALSE(fs::exists(t.Host("c/DL/dancing to chips.mod")));
  const FileSystem& drives = dos.file_system();
  for (const char* dos_name : {"DANCIN~1.TXT", "T~1.ZIP", "NOTES", "DANCIN~1.BAK", "T.OLD"}) {
    // Resolving the names again checks the way back: each new host name must yield the very alias
    // that it was created under, not another number after the tilde.
    const Resolution found = drives.Resolve(std::string("\\DL\\") + dos_name);
    EXPECT_TRUE(found.ok()) << dos_name;
    EXPECT_EQ(found.dos_path, std::string("DL\\") + dos_name);
  }
}

TEST(Directories, RemoveRefusesWhatMsDosRefuses) {
  TestMachine t{kDrivesAC, "c"};
  t.File("c/FULL/X.TXT");
  t.File("c/DOTTED/.keep");
  t.Dir("c/HERE");
  t.Dir("a/WORK");
  t.Dir("c/EMPTY");
  t.File("c/FILE.TXT");
  machine::Machine& dos = machine::Dos();
  // Both drives get a current directory other than the root. A:\WORK must be refused although C:
  // is the current drive, because each drive's current directory is protected, not just that of
  // the selected one.
  ASSERT_EQ(dos.ChangeDirectory("A:\\WORK"), dos_error::kNone);
  ASSERT_EQ(dos.ChangeDirectory("\\HERE"), dos_error::kNone);
  const struct {
    const char* path;
    machine::ErrorCode error;
  } cases[] = {
      {"\\FULL", dos_error::kAccessDenied},       {"\\DOTTED", dos_error::kAccessDenied},
      {"A:\\WORK", dos_error::kCurrentDirectory}, {"\\HERE", dos_error::kCurrentDirectory},
      {"\\", dos_error::kCurrentDirectory},       {"\\MISSING", dos_error::kPathNotFound},
      {"\\FILE.TXT", dos_error::kPathNotFound},   {"B:\\X", dos_error::kPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(dos.RemoveDirectory(c.path), c.error) << c.path;
  EXPECT_TRUE(fs::exists(t.Host("c/FULL/X.TXT")));
  EXPECT_TRUE(fs::exists(t.Host("a/WORK")));
  // The path is taken from \HERE, so it leads through the root to EMPTY. This is the one removal
  // that must succeed, which shows that the refusals above came from the state of those
  // directories.
  EXPECT_EQ(dos.RemoveDirectory("..\\empty"), dos_error::kNone);
  EXPECT_FALSE(fs::exists(t.Host("c/EMPTY")));
}

// Critical errors that the handler of INT 24h sees.
std::vector<CriticalError> g_seen;
// Answering kFail makes the interrupted call return kFailOnInt24, so a test can check both the
// result of the call and the details noted here.
CriticalAction Record(const CriticalError& error) {
  g_seen.push_back(error);
  return CriticalAction::kFail;
}
struct Aborted {};
// Leaves the handler by an exception instead of an answer; the exception has to pass through the
// machine's call and reach the program that made it.
CriticalAction Throw(const CriticalError&) { throw Aborted{}; }

TEST(CriticalErrors, ADriveWhoseHostDirectoryWentAwayIsNotReady) {
  TestMachine t{kDrivesAC, "c"};
  t.Dir("a/SUB");
  machine::Machine& dos = machine::Dos();
  // The directory goes after the machine was set up with it, so the loss is met by the calls
  // themselves and not at the start.
  fs::remove_all(t.Host("a"));
  g_seen.clear();
  dos.SetVector(machine::vector::kCriticalError, Record);
  EXPECT_EQ(dos.FindFirst("A:*.*", 0), dos_error::kFailOnInt24);
  EXPECT_EQ(dos.MakeDirectory("A:\\X"), dos_error::kFailOnInt24);
  EXPECT_EQ(dos.ChangeDirectory("A:\\SUB"), dos_error::kFailOnInt24);
  // Three failing calls give three entries: the handler is asked once for each call, and its
  // answer of failure brings no second try.
  ASSERT_EQ(g_seen.size(), 3u);
  for (const CriticalError& seen : g_seen) {
    EXPECT_EQ(seen.code, critical_code::kDriveNotReady);
    EXPECT_TRUE(seen.block_device);
    EXPECT_EQ(seen.drive, 0);
  }
  dos.SetVector(machine::vector::kCriticalError, Throw);
  EXPECT_THROW(dos.RemoveDirectory("A:\\SUB"), Aborted);
  dos.SetVector(machine::vector::kCriticalError, nullptr);  // the system's handler
  EXPECT_EQ(dos.RemoveDirectory("A:\\SUB"), dos_error::kFailOnInt24);
  EXPECT_EQ(dos.ExtendedError(), dos_error::kFailOnInt24);
  // The other drive is not touched by it.
  EXPECT_EQ(dos.MakeDirectory("C:\\X"), dos_error::kNone);
}

// A search whose drive goes away between its steps: the next step, whether it has entries
// left or not, meets a drive that is not ready.
TEST(CriticalErrors, ASearchStepOnADriveThatWentAwayIsNotReady) {
  // The first pattern matches both files, so one is still due after FindFirst; the second matches
  // only B.TXT, so nothing is due. Without a look at the drive, the second would end as an
  // ordinary "no more files".
  for (const char* spec : {"A:*.*", "A:B.TXT"}) {
    SCOPED_TRACE(spec);
    TestMachine t{kDrivesAC, "c"};
    t.File("a/A.TXT");
    t.File("a/B.TXT");
    machine::Machine& dos = machine::Dos();
    uint8_t area[machine::dta::kSize] = {};
    // The search keeps its place in this area between FindFirst and FindNext, so the area has to
    // be set before the first and stay alive until the last step.
    dos.SetDta(area);
    ASSERT_EQ(dos.FindFirst(spec, 0), dos_error::kNone);
    fs::remove_all(t.Host("a"));
    g_seen.clear();
    dos.SetVector(machine::vector::kCriticalError, Record);
    EXPECT_EQ(dos.FindNext(), dos_error::kFailOnInt24);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].code, critical_code::kDriveNotReady);
    EXPECT_EQ(g_seen[0].drive, 0);
    dos.SetVector(machine::vector::kCriticalError, nullptr);
  }
}

// Another process changes the way to drive A: after the machine has looked at it: the next
// call sees the change, whether it moved the drive's directory, a directory above it, or put
// another directory in its place, and sees a file made there.
TEST(CriticalErrors, EachChangeOfTheWayToADriveIsSeenAtTheNextCall) {
  struct Case {
    const char* change;  // a shell command in the tree's root
    const char* spec;    // what A: is searched for after it
    uint16_t error;      // what the search gives
  };
  // The cases with mkdir put a new directory under the old name. There OLD.TXT must be gone and
  // NEW.TXT found, which an answer from the earlier listing would get the wrong way round.
  const Case cases[] = {
      {"mv up/a gone", "A:OLD.TXT", dos_error::kFailOnInt24},
      {"mv up gone", "A:OLD.TXT", dos_error::kFailOnInt24},
      {"mv up/a gone && mkdir up/a && : > up/a/NEW.TXT", "A:OLD.TXT", dos_error::kNoMoreFiles},
      {"mv up/a gone && mkdir up/a && : > up/a/NEW.TXT", "A:NEW.TXT", dos_error::kNone},
      {": > up/a/NEW.TXT", "A:NEW.TXT", dos_error::kNone},
      {"mv up/a/OLD.TXT up/a/NEW.TXT", "A:OLD.TXT", dos_error::kNoMoreFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " then " + c.spec);
    TestMachine t{{{'A', "up/a"}, {'C', "c"}}, "c"};
    t.File("up/a/OLD.TXT");
    machine::Machine& dos = machine::Dos();
    uint8_t area[machine::dta::kSize] = {};
    dos.SetDta(area);
    // These two searches make the machine look at the drive before the change, once with a hit and
    // once for a name that is not there yet, so that anything it remembers would be out of date
    // afterwards.
    ASSERT_EQ(dos.FindFirst("A:*.*", 0), dos_error::kNone);
    ASSERT_EQ(dos.FindFirst("A:NEW.TXT", 0), dos_error::kNoMoreFiles);
    testing_support::ProcessRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c", c.change};
    run.cwd = t.Host("");
    ASSERT_EQ(testing_support::RunHostProgram(run).exit_code, 0);
    g_seen.clear();
    dos.SetVector(machine::vector::kCriticalError, Record);
    EXPECT_EQ(dos.FindFirst(c.spec, 0), c.error);
    // A drive that is gone raises one critical error. A file that is merely missing is an ordinary
    // result and must not reach the handler.
    EXPECT_EQ(g_seen.size(), c.error == dos_error::kFailOnInt24 ? 1u : 0u);
    dos.SetVector(machine::vector::kCriticalError, nullptr);
  }
}

TEST(CriticalErrors, AReadOnlyDriveIsWriteProtected) {
  TestMachine t({{'A', "a", true}, {'C', "c"}}, "c");
  t.Dir("a/SUB");
  t.File("a/FILE.TXT");
  machine::Machine& dos = machine::Dos();
  g_seen.clear();
  dos.SetVector(machine::vector::kCriticalError, Record);
  // Both calls would succeed on a writable drive, since NEW does not exist and SUB is empty, so
  // only the write protection can be what stops them.
  EXPECT_EQ(dos.MakeDirectory("A:\\NEW"), dos_error::kFailOnInt24);
  EXPECT_EQ(dos.RemoveDirectory("A:\\SUB"), dos_error::kFailOnInt24);
  ASSERT_EQ(g_seen.size(), 2u);
  for (const CriticalError& seen : g_seen) {
    EXPECT_EQ(seen.code, critical_code::kWriteProtected);
    EXPECT_TRUE(seen.writing);
    EXPECT_EQ(seen.drive, 0);
  }
  EXPECT_FALSE(fs::exists(t.Host("a/NEW")));
  EXPECT_TRUE(fs::exists(t.Host("a/SUB")));
  // Reading is fine; a refusal that needs no writing comes first.
  EXPECT_EQ(dos.FindFirst("A:\\*.*", 0), dos_error::kNone);
  EXPECT_EQ(dos.ChangeDirectory("A:\\SUB"), dos_error::kNone);
  EXPECT_EQ(dos.MakeDirectory("A:\\FILE.TXT"), dos_error::kAccessDenied);
  EXPECT_EQ(g_seen.size(), 2u);
  dos.SetVector(machine::vector::kCriticalError, nullptr);
}

TEST(Links, ALinkOutOfTheDriveIsNotFollowed) {
  TestMachine t{kDrivesAC, "c"};
  t.File("a/SECRET.TXT");
  t.File("c/DL/OLD.ARC");
  // One link stays within the tree of C: and the other leads to the tree of A:. That A: is a
  // mapped drive too does not help: the target has to lie within the drive that the path names.
  fs::create_directory_symlink(t.Host("c/DL"), t.Host("c/inside"));
  fs::create_directory_symlink(t.Host("a"), t.Host("c/outside"));
  machine::Machine& dos = machine::Dos();
  EXPECT_EQ(dos.ChangeDirectory("\\INSIDE"), dos_error::kNone);
  EXPECT_EQ(dos.ChangeDirectory("\\OUTSIDE"), dos_error::kPathNotFound);
  const FileSystem drives({{'A', t.Host("a")}, {'C', t.Host("c")}}, t.Host("c"));
  EXPECT_EQ(drives.Resolve("\\INSIDE\\OLD.ARC").error, dos_error::kNone);
  EXPECT_EQ(drives.Resolve("\\OUTSIDE\\SECRET.TXT").error, dos_error::kPathNotFound);
  // As the last name of a path, the link itself is still an entry that exists. It is marked as
  // leading outside and is not reported as a directory, although its target is one.
  const Resolution link = drives.Resolve("\\OUTSIDE");
  EXPECT_TRUE(link.exists);
  EXPECT_TRUE(link.outside_drive);
  EXPECT_FALSE(link.is_directory);
}

// A directory on the way that was looked at and listed, then moved away with the directory
// above it and replaced by a link out of the drive or by another directory: the next
// resolution goes the way as it is now.
TEST(Links, ADirectoryOnTheWayReplacedSinceItWasListedIsLookedAtAgain) {
  TestMachine t{kDrivesAC, "c"};
  t.File("a/SUB/SECRET.TXT");
  t.File("c/UP/SUB/OLD.ARC");
  t.File("c/UP/SUB/SECRET.TXT");
  const FileSystem drives({{'A', t.Host("a")}, {'C', t.Host("c")}}, t.Host("c"));
  // Resolved host paths are compared here by spelling, so the root is made canonical first; a link
  // in the path of the temporary tree would otherwise make equal places differ.
  const fs::path root = fs::canonical(t.Host("c"));
  ASSERT_EQ(drives.Resolve("C:\\UP\\SUB\\OLD.ARC").host, root / "UP/SUB/OLD.ARC");
  ASSERT_EQ(drives.Resolve("C:\\UP\\SUB\\SECRET.TXT").host, root / "UP/SUB/SECRET.TXT");
  ASSERT_NE(machine::CurrentNames(root / "UP/SUB"), nullptr);  // as a search lists it
  // Makes sure that the directory really is remembered at this point; otherwise the steps below
  // would pass without putting a stale entry to the test.
  ASSERT_TRUE(machine::KeptDirectoryStands(root / "UP/SUB"));

  fs::rename(t.Host("c/UP"), t.Host("c/UP.OLD"));
  fs::create_directory(t.Host("c/UP"));
  fs::create_directory_symlink(t.Host("a/SUB"), t.Host("c/UP/SUB"));
  // SECRET.TXT exists in the old directory and behind the link too, so either a stale answer or a
  // followed link would find a file. The right answer is a path error, as SUB now leads out of the
  // drive.
  EXPECT_EQ(drives.Resolve("C:\\UP\\SUB\\SECRET.TXT").error, dos_error::kPathNotFound);

  // Removes only the link, not the directory behind it. SUB then becomes a real directory again,
  // with other contents; OLD.ARC now lies under UP.OLD and must no longer be found here.
  fs::remove(t.Host("c/UP/SUB"));
  t.File("c/UP/SUB/NEW.ARC");
  EXPECT_EQ(drives.Resolve("C:\\UP\\SUB\\OLD.ARC").error, dos_error::kFileNotFound);
  EXPECT_EQ(drives.Resolve("C:\\UP\\SUB\\NEW.ARC").host, root / "UP/SUB/NEW.ARC");
}

// The drive's directory is a link, and the link or the directory behind it changes during the
// run: each resolution follows the drive as it is now.
TEST(Links, ADriveOnALinkFollowsTheLinkAsItIsNow) {
  TestMachine t{kDrivesAC, "c"};
  t.File("one/ONE.TXT");
  t.File("two/TWO.TXT");
  fs::create_directory_symlink(t.Host("one"), t.Host("drive"));
  // The drive is given by the path of the link, not by the directory behind it, so changing the
  // link's target moves the whole drive.
  const FileSystem drives({{'C', t.Host("drive")}}, t.Host("drive"));
  EXPECT_EQ(drives.Resolve("C:\\ONE.TXT").host, fs::canonical(t.Host("one/ONE.TXT")));

  fs::remove(t.Host("drive"));
  fs::create_directory_symlink(t.Host("two"), t.Host("drive"));
  EXPECT_EQ(drives.Resolve("C:\\ONE.TXT").error, dos_error::kFileNotFound);
  EXPECT_EQ(drives.Resolve("C:\\TWO.TXT").host, fs::canonical(t.Host("two/TWO.TXT")));

  // The directory behind the link moves, and the link follows it.
  fs::rename(t.Host("two"), t.Host("three"));
  // The link still points to the old name "two", which is gone after the rename, so it is made
  // anew. TWO.TXT must then resolve below "three", though the file itself is the same as before.
  fs::remove(t.Host("drive"));
  fs::create_directory_symlink(t.Host("three"), t.Host("drive"));
  EXPECT_EQ(drives.Resolve("C:\\TWO.TXT").host, fs::canonical(t.Host("three/TWO.TXT")));
}

}  // namespace

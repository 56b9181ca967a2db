// Appending lines to text files on real files: creation, the Ctrl-Z rule, the canonical
// path, every run-time error of the service, and what the failure report leaves on disk.
#include "runtime/append_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "runtime/console.h"
#include "runtime/open_files.h"
#include "runtime/run_time_error.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
namespace dos_error = machine::dos_error;
using runtime::CloseFile;
using runtime::FileRecord;
using runtime::OpenAppend;
using runtime::PrintLine;
using runtime::SelectOutput;
using testing_support::ReadFile;
using testing_support::RowText;
using testing_support::RunTimeErrorOf;

// The machine with faults to inject into the handle services of files that programs open.
class FaultyMachine : public machine::Machine {
 public:
  using Machine::Machine;

  // Writes of at least this many bytes to a file transfer one byte less (0: none).
  size_t short_writes_from = 0;
  // A write that is refused with this error (0: none), with this extended error.
  machine::ErrorCode refuse_writes = 0;
  // While this is nonzero it replaces the machine's own answer for every caller. It is separate
  // from the refusals, so a test sets both when a refused call is to carry a particular extended
  // error.
  uint16_t extended_error = 0;
  // A create that fails with this error (0: none).
  machine::ErrorCode refuse_create = 0;
  // The create succeeds, but the file is not there to open afterwards.
  bool create_vanishes = false;
  bool refuse_raw_mode = false;
  std::vector<size_t> write_sizes;  // of the writes to opened files

  // Handles 0 to 4 are the standard DOS handles and pass straight through, so console output and
  // the failure report still get out while writes to files fail. For the rest, the size asked for
  // is recorded before a fault is applied: a refused write counts as one attempt, and a shortened
  // one shows its full size.
  machine::ErrorCode Write(uint16_t handle, std::span<const uint8_t> bytes,
                           uint16_t& count) override {
    if (handle < 5) return Machine::Write(handle, bytes, count);
    write_sizes.push_back(bytes.size());
    if (refuse_writes != 0) return refuse_writes;
    // No error code is made up here. The caller can learn of the shortfall from count alone, which
    // is how DOS reports a full disk. With a threshold of 1, a one-byte write becomes an empty
    // one.
    if (short_writes_from != 0 && bytes.size() >= short_writes_from)
      bytes = bytes.first(bytes.size() - 1);
    return Machine::Write(handle, bytes, count);
  }
  machine::ErrorCode Create(const char* path, uint16_t attributes, uint16_t& handle) override {
    if (refuse_create != 0) return refuse_create;
    const machine::ErrorCode error = Machine::Create(path, attributes, handle);
    // The caller still gets kNone and a handle number, but the handle is already closed and the
    // file deleted, so a later open by name finds nothing.
    if (error == dos_error::kNone && create_vanishes) {
      Machine::Close(handle);
      Machine::Delete(path);
    }
    return error;
  }
  machine::ErrorCode SetDeviceInfo(uint16_t handle, uint16_t info) override {
    if (refuse_raw_mode) return dos_error::kInvalidFunction;
    return Machine::SetDeviceInfo(handle, info);
  }
  uint16_t ExtendedError() override {
    return extended_error != 0 ? extended_error : Machine::ExtendedError();
  }
};

// What a test leaves open is closed before its machine goes.
void CloseLeftovers() {
  // CloseOpenFiles can raise when a buffered write fails, and the exception must not escape the
  // fixture's destructor, where it would end the test process. The bound of 300 is above the 255
  // possible file numbers, so even one failure per file leaves tries to spare, and the loop still
  // ends.
  for (int attempts = 0; attempts < 300; ++attempts) {
    try {
      runtime::CloseOpenFiles();
      return;
    } catch (const runtime::RunTimeError&) {
    }
  }
}

class Append : public ::testing::Test {
 protected:
  // Declaration order matters: dos_ is built from the config in setup_, scope_ refers to dos_, and
  // StartConsole runs once all three exist. The destructor body runs before the members go, so
  // leftover files are closed while the machine is still in scope.
  Append() : dos_(setup_.config), scope_(dos_) { runtime::StartConsole(); }
  ~Append() override { CloseLeftovers(); }
  const fs::path& root() const { return setup_.root.path(); }

  static void AppendLine(const runtime::Text& name, const runtime::Text& line) {
    OpenAppend(name, 1);
    SelectOutput(1);
    PrintLine(line);
    CloseFile(1);
  }
  // The error may come from any step of AppendLine. A rejected name or number shows at the open,
  // while a failed write of a short line to a disk file shows at CloseFile, because the line waits
  // in the buffer until then.
  static uint16_t ErrorOfAppend(const runtime::Text& name) {
    return RunTimeErrorOf([&] { AppendLine(name, "line"); });
  }

  testing_support::TestMachineSetup setup_;
  FaultyMachine dos_;
  machine::MachineScope scope_;
};

TEST_F(Append, ANewLogHoldsExactlyTheLineAndCrLf) {
  AppendLine("VORT_BAD.LOG", "OLD.ARC  OLD.ZIP");
  EXPECT_EQ(ReadFile(root() / "VORT_BAD.LOG"), "OLD.ARC  OLD.ZIP\r\n");
  AppendLine("vort_bad.log", "second");
  EXPECT_EQ(ReadFile(root() / "VORT_BAD.LOG"), "OLD.ARC  OLD.ZIP\r\nsecond\r\n");
}

// The new line takes 5 bytes with its CR LF and starts on the Ctrl-Z itself. In
// "old\r\n\x1A0123456789" it covers the Ctrl-Z and 0123, leaving 456789. At the edge of the
// window, 10 + 1 + 127 bytes make 138, so the last 128 start at offset 10, exactly on the Ctrl-Z.
// With 128 letters behind it the file has 139 bytes, the window starts at offset 11, and the line
// goes to the end.
TEST_F(Append, TheLineGoesOverTheFirstCtrlZAmongTheLast128Bytes) {
  const std::string x10(10, 'x'), y127(127, 'y'), y128(128, 'y');
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1A", "old\r\nnew\r\n"},
      // Bytes beyond the end of the new line stay behind it.
      {"old\r\n\x1A"
       "0123456789",
       "old\r\nnew\r\n"
       "456789"},
      {"a\x1A"
       "b\x1A"
       "cdefgh",
       "anew\r\n"
       "efgh"},
      // The first of the last 128 bytes is looked at; the one before it is not.
      {x10 + "\x1A" + y127, x10 + "new\r\n" + y127.substr(4)},
      {x10 + "\x1A" + y128, x10 + "\x1A" + y128 + "new\r\n"},
      {"\x1A" + std::string(300, 'z'), "\x1A" + std::string(300, 'z') + "new\r\n"},
  };
  for (const Case& c : cases) {
    setup_.root.Write("LOG.TXT", c.before);
    AppendLine("LOG.TXT", "new");
    EXPECT_EQ(ReadFile(root() / "LOG.TXT"), c.after) << testing::PrintToString(c.before);
  }
}

// The 1000 characters and CR LF make 1002 bytes: one full buffer of 512 and a rest of 490. No
// third write follows, and the line end travels with the rest.
TEST_F(Append, ALineOfAnyLengthIsWrittenWholeThroughThe512ByteBuffer) {
  const std::string line(1000, 'L');
  AppendLine("BIG.LOG", line);
  EXPECT_EQ(ReadFile(root() / "BIG.LOG"), line + "\r\n");
  EXPECT_EQ(dos_.write_sizes, (std::vector<size_t>{512, 490}));
}

// SelectOutput holds for a single PrintLine, so the second line goes to the console with no call
// in between. An empty write_sizes shows that nothing has been sent to the file before CloseFile,
// even though the file is already open.
TEST_F(Append, TheBufferIsWrittenAtCloseAndTheConsoleIsTheTargetAgain) {
  OpenAppend("LOG.TXT", 7);
  SelectOutput(7);
  PrintLine("to the file");
  PrintLine("to the console");
  EXPECT_EQ(ReadFile(root() / "LOG.TXT"), "");
  EXPECT_TRUE(dos_.write_sizes.empty());
  CloseFile(7);
  CloseFile(7);  // no longer open: ignored
  CloseFile(9);
  EXPECT_EQ(ReadFile(root() / "LOG.TXT"), "to the file\r\n");
  EXPECT_EQ(setup_.output.Bytes(), "to the console\r\n");
}

// The drive's current directory is \WORK\DEEP, so two steps up in "c:.\..\..\D.LOG" reach the
// root. Paths that begin with a slash of either kind ignore that directory.
TEST_F(Append, ARelativePathIsCompletedWithTheCurrentDirectoryOfItsDrive) {
  fs::create_directories(root() / "WORK" / "DEEP");
  ASSERT_EQ(dos_.ChangeDirectory("\\WORK\\DEEP"), dos_error::kNone);
  const std::pair<const char*, fs::path> cases[] = {
      {"A.LOG", "WORK/DEEP/A.LOG"},       {"C:B.LOG", "WORK/DEEP/B.LOG"},
      {"..\\C.LOG", "WORK/C.LOG"},        {"c:.\\..\\..\\D.LOG", "D.LOG"},
      {"\\WORK\\.\\E.LOG", "WORK/E.LOG"}, {"/work/deep/../F.LOG", "WORK/F.LOG"},
  };
  for (const auto& [name, where] : cases) {
    // The name doubles as the line, so the content of each file proves which spelling led to it.
    AppendLine(name, name);
    EXPECT_EQ(ReadFile(root() / where), std::string(name) + "\r\n") << name;
  }
}

TEST_F(Append, ALongComponentIsLookedForWithADotAfterItsEighthCharacter) {
  // The ten characters are read as ABCDEFGH.IJ. The name is therefore acceptable, and the append
  // fails because that directory does not exist yet; once it is created, the same component is
  // found.
  EXPECT_EQ(ErrorOfAppend("ABCDEFGHIJ\\LOG.TXT"), runtime::error::kPathNotFound);
  fs::create_directory(root() / "ABCDEFGH.IJ");
  AppendLine("abcdefghij\\LOG.TXT", "found");
  EXPECT_EQ(ReadFile(root() / "ABCDEFGH.IJ" / "LOG.TXT"), "found\r\n");
  AppendLine("LONGNAMEOFLOG", "long");  // LONGNAME.OFLOG, which MS-DOS cuts to 8.3
  EXPECT_EQ(ReadFile(root() / "LONGNAME.OFL"), "long\r\n");
}

TEST_F(Append, NameRulesRaiseBadFileName) {
  const std::string deep = "\\" + std::string(8, 'D') + "\\";  // 10 characters a level
  std::string long_path = "C:";
  while (long_path.size() + deep.size() <= 129) long_path += deep;
  // "C:" and twelve levels of 10 characters make 122, and seven letters N fill the path up to 129.
  // With the X added the last component has 8 characters, still a valid length, so it is the total
  // of 130 that makes the name bad.
  const std::string at_limit = long_path + std::string(129 - long_path.size(), 'N');
  ASSERT_EQ(at_limit.size(), 129u);
  const std::pair<std::string, uint16_t> cases[] = {
      {"", runtime::error::kBadFileNameOrNumber},
      {"LOG*.TXT", 64},
      {"LOG?.TXT", 64},
      {"A+B.LOG", 64},
      {"A|B.LOG", 64},
      {"A<B", 64},
      {"A>B", 64},
      {"A=B", 64},
      {"A,B", 64},
      {"A;B", 64},
      {"A[B]", 64},
      {"A\"B", 64},
      {"C:\\A:B", 64},
      {std::string("A\x1F"
                   "B"),
       64},
      {"..\\LOG.TXT", 64},
      {"\\X\\..\\..\\LOG", 64},
      {"A.B.C", 64},
      {"...", 64},
      {"..X\\LOG", 64},
      {"ABCDEFGHI.TXT", 64},
      {at_limit + "X", 64},
      // Within the rules, these are looked for and not found.
      {at_limit, runtime::error::kPathNotFound},
      {"NOWHERE\\LOG.TXT", runtime::error::kPathNotFound},
  };
  // Two sorts of entry are easy to misread. "\X\..\..\LOG" fails because it climbs above the root,
  // and ABCDEFGHI.TXT differs from a long name without a dot: a dot after its eighth character
  // would give it two, as in A.B.C.
  for (const auto& [name, expected] : cases) EXPECT_EQ(ErrorOfAppend(name), expected) << name;
}

TEST_F(Append, FileNumbersAreOneTo255AndOpenOnce) {
  for (int16_t number : {0, -1, 256}) {
    EXPECT_EQ(RunTimeErrorOf([&] { OpenAppend("LOG.TXT", number); }),
              runtime::error::kBadFileNameOrNumber)
        << number;
  }
  // The name's rules come first.
  EXPECT_EQ(RunTimeErrorOf([] { OpenAppend("*", 0); }), runtime::error::kBadFileName);
  // This file stays open under 255 for the next three checks: the same number with another file,
  // the same file in another spelling under a free number, and a number whose open was refused.
  OpenAppend("LOG.TXT", 255);
  EXPECT_EQ(RunTimeErrorOf([] { OpenAppend("OTHER.TXT", 255); }), runtime::error::kFileAlreadyOpen);
  EXPECT_EQ(RunTimeErrorOf([] { OpenAppend("c:\\log.txt", 1); }), runtime::error::kFileAlreadyOpen);
  EXPECT_EQ(RunTimeErrorOf([] { SelectOutput(1); }), runtime::error::kBadFileNameOrNumber);
  CloseFile(255);
  // The clash over number 255 is found before anything is created, so the refused open leaves no
  // empty file behind.
  EXPECT_FALSE(fs::exists(root() / "OTHER.TXT"));
}

TEST_F(Append, RefusedFilesRaiseTheirErrors) {
  const fs::path locked = setup_.root.Write("LOCKED.LOG", "keep");
  chmod(locked.c_str(), 0444);
  fs::create_directory(root() / "SUB");
  EXPECT_EQ(ErrorOfAppend("LOCKED.LOG"), runtime::error::kPathFileAccessError);
  EXPECT_EQ(ErrorOfAppend("SUB"), runtime::error::kPathFileAccessError);
  // Both names are on drive Q:, yet the errors differ. The first has to be completed with the
  // current directory of that drive, while the second starts at the root and needs no such step.
  EXPECT_EQ(ErrorOfAppend("Q:LOG.TXT"), runtime::error::kDeviceUnavailable);
  EXPECT_EQ(ErrorOfAppend("Q:\\LOG.TXT"), runtime::error::kPathNotFound);
  EXPECT_EQ(ReadFile(locked), "keep");
  // Held by another handle that denies all sharing.
  setup_.root.Write("HELD.LOG", "held");
  uint16_t held = 0;
  // The file is opened through the machine and not through OpenAppend, so the runtime has no
  // record of it. The refusal therefore comes from the sharing mode as kPermissionDenied and not
  // as kFileAlreadyOpen.
  ASSERT_EQ(dos_.Open("HELD.LOG", machine::open_mode::kDenyAll, held), dos_error::kNone);
  EXPECT_EQ(ErrorOfAppend("HELD.LOG"), runtime::error::kPermissionDenied);
  dos_.Close(held);
  EXPECT_EQ(ReadFile(root() / "HELD.LOG"), "held");
}

TEST_F(Append, CreateFailuresRaiseTooManyFilesOrAccessError) {
  dos_.refuse_create = dos_error::kAccessDenied;
  // The create's own code is the same kAccessDenied in the first two checks; the extended error
  // alone decides between a full directory and a plain refusal.
  dos_.extended_error = dos_error::kCannotMake;
  EXPECT_EQ(ErrorOfAppend("NEW.LOG"), runtime::error::kTooManyFiles);
  dos_.extended_error = dos_error::kAccessDenied;
  EXPECT_EQ(ErrorOfAppend("NEW.LOG"), runtime::error::kPathFileAccessError);
  // Despite its name, this code does not lead to kTooManyFiles when a create returns it.
  dos_.refuse_create = dos_error::kTooManyOpenFiles;
  EXPECT_EQ(ErrorOfAppend("NEW.LOG"), runtime::error::kPathFileAccessError);
  dos_.refuse_create = 0;
  dos_.create_vanishes = true;
  EXPECT_EQ(ErrorOfAppend("NEW.LOG"), runtime::error::kFileNotFound);
}

// The extended error service came with DOS 3.0. Under 2.11 nothing can tell the causes of
// kAccessDenied apart, so the refusal is reported as kTooManyFiles with no extended error
// injected.
TEST(AppendUnderDos2, ARefusedCreateIsTooManyFiles) {
  testing_support::TestMachineSetup setup;
  setup.config.version = {2, 11};
  FaultyMachine dos(setup.config);
  machine::MachineScope scope(dos);
  dos.refuse_create = dos_error::kAccessDenied;
  EXPECT_EQ(RunTimeErrorOf([] { OpenAppend("NEW.LOG", 1); }), runtime::error::kTooManyFiles);
}

TEST_F(Append, AFullDirectoryIsTooManyFiles) {
  testing_support::SmallDisk disk("64k,nr_inodes=2");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  int filler = 0;
  // The files use up the inodes until the host refuses one. The bound of 10 keeps the loop finite
  // where the limit is not enforced, and the assertion after it then stops the test.
  for (; filler < 10; ++filler) {
    std::FILE* file = std::fopen((disk.path() / std::to_string(filler)).c_str(), "w");
    if (file == nullptr) break;
    std::fclose(file);
  }
  ASSERT_LT(filler, 10) << "the inode limit did not hold";
  setup_.config.drives = {{'C', setup_.root.path()}, {'D', disk.path()}};
  FaultyMachine dos(setup_.config);
  machine::MachineScope scope(dos);
  EXPECT_EQ(ErrorOfAppend("D:\\VORT_BAD.LOG"), runtime::error::kTooManyFiles);
}

TEST_F(Append, CharacterDevicesAreWrittenRawAndByteByByte) {
  AppendLine("NUL", "gone");
  // "gone" and CR LF are 6 bytes and arrive as six writes of one byte, where a disk file would get
  // them in a single write.
  EXPECT_EQ(dos_.write_sizes, (std::vector<size_t>(6, 1)));
  AppendLine("CON", "on the screen");
  EXPECT_EQ(RowText(static_cast<machine::MemoryScreen&>(dos_.Screen()), 0), "on the screen");
  dos_.refuse_raw_mode = true;
  EXPECT_EQ(ErrorOfAppend("NUL"), runtime::error::kDeviceIoError);
}

// A short count means a full disk for a file but an I/O error for a device, and a refusal is
// likewise judged by the kind of target. The lock violation differs from the case before it in the
// extended error alone.
TEST_F(Append, WriteFailuresCloseTheFileAndRaise) {
  struct Case {
    const char* name;
    bool short_write;
    machine::ErrorCode refused;
    uint16_t extended;
    uint16_t expected;
  } cases[] = {
      {"LOG.TXT", true, 0, 0, runtime::error::kDiskFull},
      {"NUL", true, 0, 0, runtime::error::kDeviceIoError},
      {"LOG.TXT", false, dos_error::kAccessDenied, 0, runtime::error::kPathFileAccessError},
      {"LOG.TXT", false, dos_error::kAccessDenied, dos_error::kLockViolation,
       runtime::error::kPermissionDenied},
      {"NUL", false, dos_error::kAccessDenied, 0, runtime::error::kDeviceIoError},
  };
  for (const Case& c : cases) {
    dos_.short_writes_from = c.short_write ? 1 : 0;
    dos_.refuse_writes = c.refused;
    dos_.extended_error = c.extended;
    dos_.write_sizes.clear();
    EXPECT_EQ(ErrorOfAppend(c.name), c.expected) << c.name << " " << c.expected;
    EXPECT_EQ(dos_.write_sizes.size(), 1u);        // no second try
    // Number 1 has to be free again although the append raised, or the next case would fail with
    // kFileAlreadyOpen.
    EXPECT_EQ(runtime::FindOpenFile(1), nullptr);  // closed
  }
}

// --- The failure report that ends the program --------------------------------------------

const char* g_log_name = "";

// Another file holds a buffered line when the log fails.
void AppendToLog() {
  OpenAppend("C:\\OTHER.LOG", 2);
  SelectOutput(2);
  PrintLine("buffered before the failure");
  OpenAppend(g_log_name, 1);
  // The selection lasts for one line, so it is repeated for each. Three lines of 30002 bytes make
  // 90006, more than the 64 KiB disk used below can hold, while each passes the 512-byte buffer
  // many times over.
  for (char fill : {'a', 'b', 'c'}) {
    SelectOutput(1);
    PrintLine(std::string(30000, fill));
  }
  CloseFile(1);
  CloseFile(2);
}

// The fixture holds no machine: a test first changes the config or the host directories and then
// builds its own. D: is kept through a pointer so that a test can remove its directory early.
class Report : public ::testing::Test {
 protected:
  Report() {
    setup_.config.drives = {{'C', setup_.root.path()}, {'D', other_->path()}};
    const fs::path locked = setup_.root.Write("LOCKED.LOG", "keep");
    chmod(locked.c_str(), 0444);
  }
  // Runs the program on the machine and gives what it printed.
  std::string Run(FaultyMachine& dos, const char* log_name) {
    // AppendToLog takes no arguments, so the log's name reaches it through this global.
    g_log_name = log_name;
    const int status = machine::RunProgram(dos, [] { runtime::RunMainProgram(AppendToLog); });
    const std::string output = setup_.output.Bytes();
    // A failure report ends the program with status 3, a program that ends with 0.
    EXPECT_EQ(status, output.find(" in module VORT ") != std::string::npos ? 3 : 0) << output;
    return output;
  }
  void ExpectReport(const std::string& output, const std::string& message) {
    // The comparison stops before the address, which depends on the build. Because it starts at
    // offset 0, it also fails if anything was printed ahead of the report.
    const std::string report_start = "\r\n" + message + " in module VORT     at address ";
    EXPECT_EQ(output.substr(0, report_start.size()), report_start);
    // Nothing that was buffered for another file is lost.
    EXPECT_EQ(ReadFile(root() / "OTHER.LOG"), "buffered before the failure\r\n");
  }
  const fs::path& root() const { return setup_.root.path(); }

  testing_support::TestMachineSetup setup_;
  std::unique_ptr<testing_support::TempDir> other_ = std::make_unique<testing_support::TempDir>();
};

TEST_F(Report, EachRefusalEndsTheProgramWithItsMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\LOCKED.LOG", "Path/File access error"}, {"C:\\NODIR\\VORT_BAD.LOG", "Path not found"},
      {"C:\\VORT+BAD.LOG", "Bad file name"},        {"", "Bad file name or number"},
      {"C:\\OTHER.LOG", "File already open"},
  };
  for (const auto& [name, message] : cases) {
    // The program appends to this file, so a copy left by the previous case would end up holding
    // the line twice.
    fs::remove(root() / "OTHER.LOG");
    // The length and the file offset both have to go back to 0. After the truncation alone, the
    // next write would land at the old offset and leave zero bytes in front of the report.
    ASSERT_EQ(ftruncate(setup_.output.fd(), 0), 0);
    lseek(setup_.output.fd(), 0, SEEK_SET);
    FaultyMachine dos(setup_.config);
    ExpectReport(Run(dos, name), message);
    EXPECT_EQ(ReadFile(root() / "LOCKED.LOG"), "keep");
  }
}

TEST_F(Report, ALogOnADriveThatIsNotReadyEndsInDiskNotReady) {
  FaultyMachine dos(setup_.config);
  other_.reset();  // the drive's directory goes away
  ExpectReport(Run(dos, "D:\\VORT_BAD.LOG"), "Disk not ready");
}

const testing_support::TempDir* g_vanishing_drive = nullptr;

// The log's drive goes away while its line waits in the buffer.
void LoseTheDriveBeforeClosing() {
  OpenAppend("C:\\OTHER.LOG", 2);
  SelectOutput(2);
  PrintLine("buffered before the failure");
  OpenAppend("D:\\VORT_BAD.LOG", 1);
  SelectOutput(1);
  PrintLine("lost with its drive");
  // The line is still in the buffer at this point, so the loss is first met by the write that
  // CloseFile makes.
  fs::remove_all(g_vanishing_drive->path());
  CloseFile(1);
}

TEST_F(Report, ADriveThatGoesAwayBeforeTheBufferIsWrittenEndsInDiskNotReady) {
  FaultyMachine dos(setup_.config);
  g_vanishing_drive = other_.get();
  machine::RunProgram(dos, [] { runtime::RunMainProgram(LoseTheDriveBeforeClosing); });
  ExpectReport(setup_.output.Bytes(), "Disk not ready");
  EXPECT_EQ(runtime::FindOpenFile(1), nullptr);
  // The program opened two files, and 5 and 6 are the first numbers after the standard handles.
  // That both are invalid shows that the log's handle was released in spite of its failed write.
  EXPECT_EQ(dos.Close(5), dos_error::kInvalidHandle);  // no handle left behind
  EXPECT_EQ(dos.Close(6), dos_error::kInvalidHandle);
}

TEST_F(Report, ALogOnAWriteProtectedDriveEndsInPermissionDenied) {
  setup_.config.drives[1].read_only = true;
  FaultyMachine dos(setup_.config);
  ExpectReport(Run(dos, "D:\\VORT_BAD.LOG"), "Permission denied");
  EXPECT_TRUE(fs::is_empty(other_->path()));
}

TEST_F(Report, AShortWriteEndsInDiskFullAndTheFailedBufferIsNotWrittenAgain) {
  FaultyMachine dos(setup_.config);
  // The log's first full buffer of 512 bytes transfers 511, which is what the file must hold; a
  // second attempt at exit would add more letters. The 29 bytes for OTHER.LOG stay below the
  // threshold and are written whole.
  dos.short_writes_from = FileRecord::kBufferSize;
  ExpectReport(Run(dos, "D:\\VORT_BAD.LOG"), "Disk full");
  EXPECT_EQ(ReadFile(other_->path() / "VORT_BAD.LOG"), std::string(511, 'a'));
}

TEST_F(Report, AFullDiskEndsInDiskFull) {
  testing_support::SmallDisk disk("64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  setup_.config.drives[1].host_dir = disk.path();
  FaultyMachine dos(setup_.config);
  // OTHER.LOG is on C:, so the full disk does not keep its buffered line from being saved.
  ExpectReport(Run(dos, "D:\\VORT_BAD.LOG"), "Disk full");
  const std::string log = ReadFile(disk.path() / "VORT_BAD.LOG");
  EXPECT_LE(log.size(), 64u * 1024u);
  EXPECT_EQ(log.substr(0, 30002), std::string(30000, 'a') + "\r\n");
}

}  // namespace

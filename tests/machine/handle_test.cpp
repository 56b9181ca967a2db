// The machine's file handles on real files: what MS-DOS allows and what it refuses.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "machine/host/host_entry.h"
#include "machine/machine.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using machine::ErrorCode;
namespace dos_error = machine::dos_error;
namespace mode = machine::open_mode;
using testing_support::ReadFile;
using testing_support::RowText;
using testing_support::TempDir;

// The span points into the caller's text and copies nothing, so the text must live until the call
// using it has returned. A literal's closing zero is left out: "hello\r\n" gives 7 bytes.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The host descriptors of this process that lead to a path below the directory.
std::vector<int> DescriptorsInto(const fs::path& dir) {
  std::vector<int> fds;
  // Each entry is a link to what the descriptor has open. The listing's own descriptor shows up as
  // well, but leads into /proc and so is not counted.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    // A descriptor whose link can't be read is passed over. The test is a plain text prefix, so a
    // file that was deleted while open still counts: Linux only adds a suffix to its link.
    if (!error && target.string().starts_with(dir.string()))
      fds.push_back(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// Outlives the fixtures, so a test that counts entries has to start from an emptied list.
std::vector<machine::CriticalError> g_critical_errors;

// Keeps a copy of the error for later checks and answers "fail", which the refused call then
// reports as kFailOnInt24.
machine::CriticalAction RecordAndFail(const machine::CriticalError& error) {
  g_critical_errors.push_back(error);
  return machine::CriticalAction::kFail;
}

// Gives each test a new machine with drive C: on the setup's directory and D: on a second, empty
// one. Tests change the host files directly and through the machine, and compare the two views.
class Handles : public ::testing::Test {
 protected:
  Handles() {
    // The drives must be in the configuration before the machine is built from it.
    setup_.config.drives = {{'C', setup_.root.path()}, {'D', other_.path()}};
    dos_ = std::make_unique<machine::Machine>(setup_.config);
  }
  machine::Machine& dos() { return *dos_; }
  const fs::path& root() const { return setup_.root.path(); }

  // A failed opening marks the test as failed but does not stop it; the caller then goes on with
  // whatever Open left in the handle, which starts as 0.
  uint16_t OpenOk(const char* path, uint8_t mode_byte) {
    uint16_t handle = 0;
    EXPECT_EQ(dos().Open(path, mode_byte, handle), dos_error::kNone) << path;
    return handle;
  }
  // Closes the handle again if the opening succeeds, so a test can also expect kNone here without
  // holding the file or using up a handle.
  ErrorCode OpenError(const char* path, uint8_t mode_byte) {
    uint16_t handle = 0;
    const ErrorCode error = dos().Open(path, mode_byte, handle);
    if (error == dos_error::kNone) dos().Close(handle);
    return error;
  }
  // Reads from the handle's present position, not from the start. An error ends the loop just as
  // the end of the file does, so a handle that can't be read gives an empty string.
  std::string ReadAll(uint16_t handle) {
    std::string bytes;
    // Small on purpose of the loop: contents longer than 7 bytes take several reads, each of which
    // must go on where the last one stopped.
    uint8_t buffer[7];
    uint16_t count = 0;
    while (dos().Read(handle, buffer, count) == dos_error::kNone && count > 0)
      bytes.append(reinterpret_cast<char*>(buffer), count);
    return bytes;
  }
  // Takes away the write permission of owner, group and others. The assertion leaves only this
  // helper when it fails, not the test that called it.
  void MakeReadOnly(const fs::path& file) { ASSERT_EQ(chmod(file.c_str(), 0444), 0); }

  testing_support::TestMachineSetup setup_;
  TempDir other_;
  // Declared last and so destroyed first: the machine closes its files while both directories
  // still exist.
  std::unique_ptr<machine::Machine> dos_;
};

TEST_F(Handles, CreateMakesAnUpperCaseFileThatReadsBackWhatWasWritten) {
  uint16_t handle = 0;
  ASSERT_EQ(dos().Create("new.txt", 0, handle), dos_error::kNone);
  EXPECT_GE(handle, 5);  // 0 to 4 are the standard handles
  uint16_t count = 0;
  ASSERT_EQ(dos().Write(handle, Bytes("hello\r\n"), count), dos_error::kNone);
  EXPECT_EQ(count, 7);
  uint32_t position = 99;
  // Origin 0 counts from the start, so reading goes on at byte 1 and the "h" is missing below.
  ASSERT_EQ(dos().Seek(handle, 0, 1, position), dos_error::kNone);
  EXPECT_EQ(ReadAll(handle), "ello\r\n");
  // Origin 2 counts from the end and takes a negative offset: 7 bytes less 2 is position 5.
  ASSERT_EQ(dos().Seek(handle, 2, -2, position), dos_error::kNone);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(dos().Close(handle), dos_error::kNone);
  // The first close frees the number, so a second one must find nothing behind it.
  EXPECT_EQ(dos().Close(handle), dos_error::kInvalidHandle);
  EXPECT_EQ(ReadFile(root() / "NEW.TXT"), "hello\r\n");
  // Tells the two spellings apart only because the host's file names are case-sensitive.
  EXPECT_FALSE(fs::exists(root() / "new.txt"));
}

TEST_F(Handles, CreateTruncatesAnExistingFileUnderItsOwnName) {
  setup_.root.Write("Old.Txt", "long old contents");
  uint16_t handle = 0;
  ASSERT_EQ(dos().Create("OLD.TXT", 0, handle), dos_error::kNone);
  dos().Close(handle);
  EXPECT_EQ(ReadFile(root() / "Old.Txt"), "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename());
  // Exactly one entry proves that no OLD.TXT was made beside the file that was found in mixed
  // case.
  EXPECT_EQ(names, std::vector<std::string>{"Old.Txt"});
}

TEST_F(Handles, AWriteOfNothingCutsTheFileAtThePosition) {
  setup_.root.Write("CUT.TXT", "0123456789");
  const uint16_t handle = OpenOk("CUT.TXT", mode::kReadWrite);
  uint32_t position = 0;
  dos().Seek(handle, 0, 4, position);
  // Starts at 1 so that the 0 expected below can only come from Write.
  uint16_t count = 1;
  EXPECT_EQ(dos().Write(handle, {}, count), dos_error::kNone);
  EXPECT_EQ(count, 0);
  dos().Close(handle);
  EXPECT_EQ(ReadFile(root() / "CUT.TXT"), "0123");
}

TEST_F(Handles, AReadOrWriteOfMoreThan65535BytesMovesTheFirst65535AndCountsThem) {
  constexpr size_t kLong = 70000;
  std::vector<uint8_t> written(kLong);
  // Each run of 256 bytes is one higher than the run before (byte 0 is 0, byte 256 is 1), so a
  // piece stored or read at the wrong offset shows in the comparison.
  for (size_t i = 0; i < kLong; ++i) written[i] = static_cast<uint8_t>(i * 7 + i / 256);
  uint16_t handle = 0;
  ASSERT_EQ(dos().Create("LONG.BIN", 0, handle), dos_error::kNone);
  uint16_t count = 0;
  ASSERT_EQ(dos().Write(handle, written, count), dos_error::kNone);
  // The count is a 16-bit word, so 70000 bytes take two calls: 65535, then 4465.
  EXPECT_EQ(count, 65535);
  // The old count picks the rest of the data before Write stores the new one in the same variable,
  // because the span argument is complete before the call begins.
  ASSERT_EQ(dos().Write(handle, std::span(written).subspan(count), count), dos_error::kNone);
  EXPECT_EQ(count, kLong - 65535);
  dos().Close(handle);
  EXPECT_EQ(fs::file_size(root() / "LONG.BIN"), kLong);

  handle = OpenOk("LONG.BIN", mode::kRead);
  // Ten bytes more than the file holds: the second read asks for 4475 bytes and must stop at the
  // end of the file with 4465.
  std::vector<uint8_t> read(kLong + 10, 0);
  ASSERT_EQ(dos().Read(handle, read, count), dos_error::kNone);
  EXPECT_EQ(count, 65535);
  uint16_t rest = 0;
  ASSERT_EQ(dos().Read(handle, std::span(read).subspan(count), rest), dos_error::kNone);
  EXPECT_EQ(rest, kLong - 65535);
  dos().Close(handle);
  // Drops the spare bytes, or the two vectors would differ in length.
  read.resize(kLong);
  EXPECT_EQ(read, written);
}

TEST_F(Handles, AccessOfTheModeByteIsEnforced) {
  setup_.root.Write("DATA.BIN", "abc");
  uint16_t count = 0;
  uint8_t buffer[4];
  const uint16_t reading = OpenOk("DATA.BIN", mode::kRead);
  // The file itself is writable; it is the mode of this opening that forbids the write.
  EXPECT_EQ(dos().Write(reading, Bytes("x"), count), dos_error::kAccessDenied);
  dos().Close(reading);
  const uint16_t writing = OpenOk("DATA.BIN", mode::kWrite);
  EXPECT_EQ(dos().Read(writing, buffer, count), dos_error::kAccessDenied);
  dos().Close(writing);
  // The low bits hold the access, where 0 to 2 are read, write and both; 3 is none of them.
  EXPECT_EQ(OpenError("DATA.BIN", 0x03), dos_error::kInvalidAccess);
  // Here the access is a valid 0, but the sharing field in bits 4 to 6 is 5, one above the highest
  // sharing mode.
  EXPECT_EQ(OpenError("DATA.BIN", 0x50), dos_error::kInvalidAccess);
  EXPECT_EQ(ReadFile(root() / "DATA.BIN"), "abc");
}

TEST_F(Handles, AReadOnlyFileOpensForReadingOnlyAndCannotBeDeletedOrRecreated) {
  const fs::path file = setup_.root.Write("LOCKED.TXT", "keep");
  MakeReadOnly(file);
  EXPECT_EQ(OpenError("LOCKED.TXT", mode::kRead), dos_error::kNone);
  EXPECT_EQ(OpenError("LOCKED.TXT", mode::kWrite), dos_error::kAccessDenied);
  EXPECT_EQ(OpenError("LOCKED.TXT", mode::kReadWrite), dos_error::kAccessDenied);
  EXPECT_EQ(dos().Delete("LOCKED.TXT"), dos_error::kAccessDenied);
  uint16_t handle = 0;
  EXPECT_EQ(dos().Create("LOCKED.TXT", 0, handle), dos_error::kAccessDenied);
  // The refused Create is the last call that failed, so its code is the one kept.
  EXPECT_EQ(dos().ExtendedError(), dos_error::kAccessDenied);
  EXPECT_EQ(ReadFile(file), "keep");
}

TEST_F(Handles, ADirectoryIsNoFile) {
  fs::create_directory(root() / "SUB");
  EXPECT_EQ(OpenError("SUB", mode::kRead), dos_error::kAccessDenied);
  EXPECT_EQ(dos().Delete("SUB"), dos_error::kAccessDenied);
  uint16_t handle = 0;
  EXPECT_EQ(dos().Create("SUB", 0, handle), dos_error::kAccessDenied);
  // None of the refused calls may have removed the directory or put a file in its place.
  EXPECT_TRUE(fs::is_directory(root() / "SUB"));
}

// A pipe or a socket in a directory shows in a search as a file, but opens as none: it is
// refused at once, never waited on, and the pipe is never opened (an opening would let a
// writer that waits for a reader go on).
TEST_F(Handles, APipeOrASocketIsNoFileAndIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo((root() / "P.ZIP").c_str(), 0644), 0);
  // Non-blocking, so that the read at the end returns at once even if no event was recorded.
  const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  // The watch has to stand before the machine touches the names, since inotify reports only what
  // happens after it is added. Watching the directory also covers openings of the entries in it.
  ASSERT_GE(inotify_add_watch(opens, root().c_str(), IN_OPEN), 0);
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (root() / "S.ZIP").string();
  // A socket address has a short fixed array for the path. A temporary directory with too long a
  // name fails here instead of being copied past its end.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  // copy() adds no closing zero; the zeroed address and the strict size check above supply it.
  socket_path.copy(address.sun_path, socket_path.size());
  // Binding is what makes the socket appear as an entry in the directory.
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  alarm(20);  // a wait that never ends fails the test
  for (const char* name : {"P.ZIP", "S.ZIP"}) {
    SCOPED_TRACE(name);
    for (uint8_t access : {mode::kRead, mode::kWrite, mode::kReadWrite})
      EXPECT_EQ(OpenError(name, access | mode::kDenyNone), dos_error::kAccessDenied);
    uint16_t handle = 0;
    EXPECT_EQ(dos().Create(name, 0, handle), dos_error::kAccessDenied);
    uint8_t area[machine::dta::kSize] = {};
    // The search writes its result into this area, so it must be set before FindFirst and must
    // last through FindNext. Each pass sets its own.
    dos().SetDta(area);
    ASSERT_EQ(dos().FindFirst(name, 0), dos_error::kNone);
    EXPECT_EQ(area[machine::dta::kAttribute], machine::attribute::kArchive);
    EXPECT_EQ(dos().FindNext(), dos_error::kNoMoreFiles);  // the search ends, its directory too
  }
  // Calls off the alarm, which would otherwise end the whole test process during a later test.
  alarm(0);
  // The buffer is read as inotify_event records below, so it needs their alignment.
  alignas(inotify_event) char events[4096];
  const ssize_t got = read(opens, events, sizeof events);
  // If there was nothing to read, the result is -1 and the loop does not run.
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    // An event for the watched directory itself carries no name and has length 0, so the name is
    // looked at only when there is one.
    EXPECT_FALSE(event->len > 0 && std::string(event->name) == "P.ZIP") << "the pipe was opened";
    // Records vary in size: the fixed part is followed by len bytes of name, padding included.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  close(opens);
  close(server);
  EXPECT_TRUE(fs::is_fifo(root() / "P.ZIP"));
  EXPECT_TRUE(fs::is_socket(root() / "S.ZIP"));
  // Neither the refused openings nor the finished searches may leave a descriptor behind.
  EXPECT_TRUE(DescriptorsInto(root()).empty());
}

TEST_F(Handles, MissingNamesGiveFileOrPathNotFound) {
  EXPECT_EQ(OpenError("NOPE.TXT", mode::kRead), dos_error::kFileNotFound);
  // The directory is missing here, not just the last name, which gives a different code from the
  // line above.
  EXPECT_EQ(OpenError("NODIR\\NOPE.TXT", mode::kRead), dos_error::kPathNotFound);
  EXPECT_EQ(dos().Delete("NOPE.TXT"), dos_error::kFileNotFound);
  uint16_t handle = 0;
  EXPECT_EQ(dos().Create("NODIR\\NEW.TXT", 0, handle), dos_error::kPathNotFound);
  EXPECT_EQ(dos().ExtendedError(), dos_error::kPathNotFound);
}

TEST_F(Handles, DeleteRemovesAWritableFile) {
  setup_.root.Write("gone.txt", "x");
  EXPECT_EQ(dos().Delete("GONE.TXT"), dos_error::kNone);
  EXPECT_FALSE(fs::exists(root() / "gone.txt"));
}

TEST_F(Handles, RenameNeverReplacesAndStaysOnItsDrive) {
  setup_.root.Write("A.TXT", "a");
  setup_.root.Write("B.TXT", "b");
  fs::create_directory(root() / "SUB");
  // The target exists, so the rename is refused; a plain host rename would silently replace B.TXT.
  EXPECT_EQ(dos().Rename("A.TXT", "B.TXT"), dos_error::kAccessDenied);
  EXPECT_EQ(dos().Rename("A.TXT", "D:\\A.TXT"), dos_error::kNotSameDevice);
  EXPECT_EQ(dos().Rename("NONE.TXT", "C.TXT"), dos_error::kFileNotFound);
  EXPECT_EQ(dos().Rename("A.TXT", "NODIR\\A.TXT"), dos_error::kPathNotFound);
  EXPECT_EQ(ReadFile(root() / "A.TXT"), "a");
  EXPECT_EQ(ReadFile(root() / "B.TXT"), "b");
  // Into another directory of the drive, under a new name made upper case.
  EXPECT_EQ(dos().Rename("A.TXT", "sub\\moved.txt"), dos_error::kNone);
  EXPECT_EQ(ReadFile(root() / "SUB" / "MOVED.TXT"), "a");
  EXPECT_FALSE(fs::exists(root() / "A.TXT"));
  // The refused rename to D: must not have left a copy there.
  EXPECT_TRUE(fs::is_empty(other_.path()));
}

TEST_F(Handles, AReadOnlyFileCanBeRenamed) {
  MakeReadOnly(setup_.root.Write("RO.TXT", "r"));
  EXPECT_EQ(dos().Rename("RO.TXT", "RO2.TXT"), dos_error::kNone);
  EXPECT_EQ(ReadFile(root() / "RO2.TXT"), "r");
}

TEST_F(Handles, NulSwallowsWritesAndReadsAsEndOfFileInEveryDirectory) {
  fs::create_directory(root() / "SUB");
  // The device is found whatever the case, the extension, the directory or the drive.
  for (const char* path : {"NUL", "nul.txt", "SUB\\NUL", "D:\\NUL"}) {
    uint16_t handle = 0;
    ASSERT_EQ(dos().Open(path, mode::kReadWrite, handle), dos_error::kNone) << path;
    uint16_t count = 0;
    EXPECT_EQ(dos().Write(handle, Bytes("vanish"), count), dos_error::kNone);
    // All 6 bytes count as written although none is kept.
    EXPECT_EQ(count, 6);
    EXPECT_EQ(ReadAll(handle), "");
    uint16_t info = 0;
    dos().GetDeviceInfo(handle, info);
    EXPECT_EQ(info, machine::device_info::kNulDevice);
    dos().Close(handle);
  }
  uint16_t handle = 0;
  EXPECT_EQ(dos().Create("NUL", 0, handle), dos_error::kNone);
  dos().Close(handle);
  EXPECT_TRUE(fs::is_empty(root() / "SUB"));
  // Create on the device name succeeds, yet must not make a host file called NUL.
  EXPECT_FALSE(fs::exists(root() / "NUL"));
}

TEST_F(Handles, ConIsTheConsoleAndWritesOnTheScreen) {
  const uint16_t handle = OpenOk("CON", mode::kWrite);
  uint16_t info = 0;
  dos().GetDeviceInfo(handle, info);
  EXPECT_EQ(info, machine::device_info::kConsoleDevice);
  uint16_t count = 0;
  EXPECT_EQ(dos().Write(handle, Bytes("on screen\r\n"), count), dos_error::kNone);
  // Nine characters plus carriage return and line feed.
  EXPECT_EQ(count, 11);
  dos().Close(handle);
  // The cast is unchecked and holds only while the test setup gives the machine a MemoryScreen.
  auto& screen = static_cast<machine::MemoryScreen&>(dos().Screen());
  EXPECT_EQ(RowText(screen, 0), "on screen");
  // Output through CON goes to the screen only, not to the captured standard output.
  EXPECT_EQ(setup_.output.Bytes(), "");
}

TEST_F(Handles, RawModeIsSetOnDevicesOnly) {
  const uint16_t con = OpenOk("CON", mode::kWrite);
  uint16_t info = 0;
  dos().GetDeviceInfo(con, info);
  // Only the low byte of the information word can be set, so the high byte is masked off before it
  // is passed back.
  EXPECT_EQ(dos().SetDeviceInfo(con, (info | machine::device_info::kRawMode) & 0xFF),
            dos_error::kNone);
  dos().GetDeviceInfo(con, info);
  EXPECT_EQ(info, machine::device_info::kConsoleDevice | machine::device_info::kRawMode);
  setup_.root.Write("F.TXT", "");
  const uint16_t file = OpenOk("F.TXT", mode::kRead);
  dos().GetDeviceInfo(file, info);
  EXPECT_EQ(info, machine::device_info::kFileNotWritten | 2);  // C:, nothing written
  EXPECT_EQ(dos().SetDeviceInfo(file, machine::device_info::kRawMode), dos_error::kInvalidFunction);
  dos().Close(file);
  dos().Close(con);
}

TEST_F(Handles, SharingModesRefuseWhatTheyDeny) {
  setup_.root.Write("SHARED.TXT", "s");
  const uint16_t exclusive = OpenOk("SHARED.TXT", mode::kRead | mode::kDenyAll);
  EXPECT_EQ(OpenError("SHARED.TXT", mode::kRead | mode::kDenyNone), dos_error::kAccessDenied);
  // Open itself answers with the general "access denied"; the precise reason is found only through
  // the extended error. It must be asked before another call fails.
  EXPECT_EQ(dos().ExtendedError(), dos_error::kSharingViolation);
  EXPECT_EQ(dos().Delete("SHARED.TXT"), dos_error::kAccessDenied);
  dos().Close(exclusive);
  const uint16_t deny_write = OpenOk("SHARED.TXT", mode::kRead | mode::kDenyWrite);
  // Denying writes still lets a second reader in, as long as that reader's own sharing mode allows
  // the first.
  EXPECT_EQ(OpenError("SHARED.TXT", mode::kRead | mode::kDenyNone), dos_error::kNone);
  EXPECT_EQ(OpenError("SHARED.TXT", mode::kWrite | mode::kDenyNone), dos_error::kAccessDenied);
  dos().Close(deny_write);
  // The same opening was refused two lines earlier, so it was the closed handle alone that stood
  // in its way.
  EXPECT_EQ(OpenError("SHARED.TXT", mode::kWrite | mode::kDenyNone), dos_error::kNone);
}

TEST_F(Handles, EveryDescriptorIsClosedWithItsHandleAndNotInherited) {
  setup_.root.Write("ONE.TXT", "1");
  const uint16_t handle = OpenOk("ONE.TXT", mode::kRead);
  const std::vector<int> open = DescriptorsInto(root());
  ASSERT_EQ(open.size(), 1u);
  // The flag closes the descriptor when this process executes another program, so a child can't
  // hold the file.
  EXPECT_EQ(fcntl(open.front(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  dos().Close(handle);
  EXPECT_TRUE(DescriptorsInto(root()).empty());
  // A machine that ends closes what its program left open.
  OpenOk("ONE.TXT", mode::kRead);
  // Destroys the machine with the handle still open; dos() must not be used after this.
  dos_.reset();
  EXPECT_TRUE(DescriptorsInto(root()).empty());
}

TEST_F(Handles, TwentyHandlesAtMost) {
  setup_.root.Write("MANY.TXT", "m");
  std::vector<uint16_t> handles;
  ErrorCode error = dos_error::kNone;
  // The bound lies above the expected limit, so the loop should end by the error. It only keeps a
  // machine without a limit from opening files forever.
  for (int i = 0; i < 30 && error == dos_error::kNone; ++i) {
    uint16_t handle = 0;
    error = dos().Open("MANY.TXT", mode::kRead, handle);
    if (error == dos_error::kNone) handles.push_back(handle);
  }
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);
  // The sixteenth opening is the one that fails.
  EXPECT_EQ(handles.size(), 20u - 5u);  // beside the five standard handles
  for (uint16_t handle : handles) dos().Close(handle);
  EXPECT_TRUE(DescriptorsInto(root()).empty());
}

// 45h and 46h: a second handle reaches the same open file, its position included, and each
// handle closes on its own.
TEST_F(Handles, DuplicatesShareTheFileAndItsPosition) {
  setup_.root.Write("DUP.TXT", "abcdef");
  const uint16_t first = OpenOk("DUP.TXT", mode::kReadWrite);
  uint16_t second = 0;
  ASSERT_EQ(dos().Duplicate(first, second), dos_error::kNone);
  EXPECT_NE(second, first);
  uint8_t two[2];
  uint16_t count = 0;
  ASSERT_EQ(dos().Read(first, two, count), dos_error::kNone);
  // The two bytes read through the first handle moved the shared position to 2, so the second
  // handle goes on with "c".
  EXPECT_EQ(ReadAll(second), "cdef");
  ASSERT_EQ(dos().ForceDuplicate(first, 1), dos_error::kNone);  // standard output, now DUP.TXT
  // Reading to the end left the shared position at 6, so the mark is appended and not written over
  // the "a".
  ASSERT_EQ(dos().Write(1, Bytes("!"), count), dos_error::kNone);
  EXPECT_EQ(dos().Close(first), dos_error::kNone);
  EXPECT_EQ(dos().Close(second), dos_error::kNone);
  EXPECT_EQ(ReadFile(root() / "DUP.TXT"), "abcdef!");
  EXPECT_EQ(dos().Delete("DUP.TXT"), dos_error::kAccessDenied);  // handle 1 holds it
  EXPECT_EQ(dos().Close(1), dos_error::kNone);
  EXPECT_EQ(dos().Delete("DUP.TXT"), dos_error::kNone);
  // Nothing written to handle 1 after the redirection may reach the real output.
  EXPECT_EQ(setup_.output.Bytes(), "");
  EXPECT_TRUE(DescriptorsInto(root()).empty());
}

TEST_F(Handles, DuplicatingWhatIsNotOpenFails) {
  uint16_t copy = 0;
  // Only the standard handles 0 to 4 are open here, so 12 names nothing.
  EXPECT_EQ(dos().Duplicate(12, copy), dos_error::kInvalidHandle);
  EXPECT_EQ(dos().ForceDuplicate(12, 1), dos_error::kInvalidHandle);
  // The source is fine, but the target lies outside the table: its 20 handles are 0 to 19.
  EXPECT_EQ(dos().ForceDuplicate(1, 20), dos_error::kInvalidHandle);
  // Duplicating a handle onto itself must leave it open. Closing the target first would lose the
  // output, which the write below would show.
  EXPECT_EQ(dos().ForceDuplicate(1, 1), dos_error::kNone);
  uint16_t count = 0;
  EXPECT_EQ(dos().Write(1, Bytes("still"), count), dos_error::kNone);
  EXPECT_EQ(setup_.output.Bytes(), "still");
}

TEST_F(Handles, DateAndTimeWordsAreTheHostTimeInLocalTime) {
  const fs::path file = setup_.root.Write("STAMP.TXT", "t");
  const uint16_t handle = OpenOk("STAMP.TXT", mode::kWrite);
  // The date word holds the years since 1980 from bit 9, the month from bit 5 and the day below:
  // 1989 gives 9.
  const uint16_t date = (9 << 9) | (2 << 5) | 12;   // 12 February 1989
  // The time word holds the hour from bit 11, the minute from bit 5 and half the seconds below, so
  // a 3 stands for 6 seconds.
  const uint16_t time = (14 << 11) | (3 << 5) | 3;  // 14:03:06
  EXPECT_EQ(dos().SetFileDateTime(handle, date, time), dos_error::kNone);
  uint16_t got_date = 0, got_time = 0;
  EXPECT_EQ(dos().GetFileDateTime(handle, got_date, got_time), dos_error::kNone);
  EXPECT_EQ(got_date, date);
  EXPECT_EQ(got_time, time);
  dos().Close(handle);
  // Looks at the host file after the close, so the date must have outlasted the handle. The C
  // structure counts years from 1900 and months from 0, hence 89 and 1.
  struct stat st = {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year, 89);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 12);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 3);
  EXPECT_EQ(local.tm_sec, 6);
  EXPECT_EQ(ReadFile(file), "t");
}

TEST_F(Handles, AReadHandleKeepsTheDateItsOpeningFoundUntilTheMachineSetsOne) {
  const fs::path file = setup_.root.Write("KEPT.TXT", "k");
  // Changes the host file behind the machine's back to 4 March of the year, 10:00 local time. The
  // access time is left alone, and -1 lets mktime work out whether summer time applies.
  const auto set_host_time = [&](int year) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 10;
    local.tm_isdst = -1;
    const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  using Words = std::pair<uint16_t, uint16_t>;
  const auto words_of = [&](uint16_t handle) {
    uint16_t date = 0, time = 0;
    EXPECT_EQ(dos().GetFileDateTime(handle, date, time), dos_error::kNone);
    return Words(date, time);
  };
  const uint16_t ten_am = 10 << 11;
  set_host_time(1990);
  const uint16_t reader = OpenOk("KEPT.TXT", mode::kRead);
  set_host_time(1991);  // by another process: the open file keeps what its opening found
  EXPECT_EQ(words_of(reader), Words((10 << 9) | (3 << 5) | 4, ten_am));
  const uint16_t writer = OpenOk("KEPT.TXT", mode::kWrite);
  // A new opening looks at the file again and finds 1991, which is year 11, while the older reader
  // still shows 10.
  EXPECT_EQ(words_of(writer), Words((11 << 9) | (3 << 5) | 4, ten_am));
  const uint16_t date = (9 << 9) | (2 << 5) | 12;  // 12 February 1989
  ASSERT_EQ(dos().SetFileDateTime(writer, date, 0), dos_error::kNone);
  // A date set through one handle shows at once through the other handle on the file, replacing
  // the date that handle had kept.
  EXPECT_EQ(words_of(reader), Words(date, 0));
  dos().Close(writer);
  dos().Close(reader);
  EXPECT_EQ(ReadFile(file), "k");
}

TEST_F(Handles, AnOddSecondReadsAsTheEvenOneBefore) {
  const fs::path file = setup_.root.Write("ODD.TXT", "");
  std::tm local{};
  // Years from 1900 and months from 0: 30 June 2001, which becomes year 21 and month 6 in the date
  // word.
  local.tm_year = 101;
  local.tm_mon = 5;
  local.tm_mday = 30;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  local.tm_isdst = -1;
  const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const uint16_t handle = OpenOk("ODD.TXT", mode::kRead);
  uint16_t date = 0, time = 0;
  dos().GetFileDateTime(handle, date, time);
  dos().Close(handle);
  EXPECT_EQ(date, (21 << 9) | (6 << 5) | 30);
  // 59 seconds are halved and rounded down to 29, which reads back as 58.
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
}

// Replaces the machine of the base fixture with one whose only drive, C:, is write-protected, and
// records each critical error.
class WriteProtected : public Handles {
 protected:
  WriteProtected() {
    setup_.config.drives = {{'C', setup_.root.path(), true}};
    // Written straight to the host directory, since the protected machine could not create it.
    setup_.root.Write("OLD.TXT", "old");
    dos_ = std::make_unique<machine::Machine>(setup_.config);
    // The handler belongs to one machine, so it has to be set after the new one is in place.
    dos().SetVector(machine::vector::kCriticalError, RecordAndFail);
    g_critical_errors.clear();
  }
};

TEST_F(WriteProtected, EveryChangeMeetsTheCriticalError) {
  uint16_t handle = 0;
  EXPECT_EQ(dos().Create("NEW.TXT", 0, handle), dos_error::kFailOnInt24);
  EXPECT_EQ(dos().Delete("OLD.TXT"), dos_error::kFailOnInt24);
  EXPECT_EQ(dos().Rename("OLD.TXT", "NEW.TXT"), dos_error::kFailOnInt24);
  const uint16_t file = OpenOk("OLD.TXT", mode::kReadWrite);  // opening writes nothing
  uint16_t count = 0;
  EXPECT_EQ(dos().Write(file, Bytes("x"), count), dos_error::kFailOnInt24);
  // The words are 12 February 1989 and 14:03:06, valid values, so only the protection can be the
  // reason for the refusal.
  EXPECT_EQ(dos().SetFileDateTime(file, 0x124C, 0x7063), dos_error::kFailOnInt24);
  EXPECT_EQ(dos().ExtendedError(), dos_error::kFailOnInt24);
  dos().Close(file);
  // One for each of Create, Delete, Rename, Write and SetFileDateTime; a repeated or missing call
  // of the handler would change the count.
  ASSERT_EQ(g_critical_errors.size(), 5u);
  for (const machine::CriticalError& error : g_critical_errors) {
    EXPECT_EQ(error.code, machine::critical_code::kWriteProtected);
    EXPECT_TRUE(error.block_device);
    // Drives count from 0 for A:, so C: is 2.
    EXPECT_EQ(error.drive, 2);
  }
  EXPECT_EQ(ReadFile(root() / "OLD.TXT"), "old");
  EXPECT_FALSE(fs::exists(root() / "NEW.TXT"));
}

// Thrown by Throw and by nothing else here, so catching it proves that the handler's own exception
// came through.
struct Unwound {};
// Stands for a program whose handler never goes back to the machine: the exception leaves through
// the call that met the error.
machine::CriticalAction Throw(const machine::CriticalError&) { throw Unwound{}; }

TEST_F(WriteProtected, AHandlerThatDoesNotReturnTakesTheWrittenHandleWithIt) {
  dos().SetVector(machine::vector::kCriticalError, Throw);
  const uint16_t file = OpenOk("OLD.TXT", mode::kReadWrite);
  uint16_t count = 0;
  EXPECT_THROW(dos().Write(file, Bytes("x"), count), Unwound);
  // The handle was closed while the exception passed through Write, so closing it again finds
  // nothing.
  EXPECT_EQ(dos().Close(file), dos_error::kInvalidHandle);
  EXPECT_TRUE(DescriptorsInto(root()).empty());
}

TEST_F(Handles, ADriveWhoseDirectoryWentAwayIsNotReady) {
  dos().SetVector(machine::vector::kCriticalError, RecordAndFail);
  g_critical_errors.clear();
  // Removed after the machine was built, so the drive is still configured but has no directory
  // behind it.
  fs::remove_all(other_.path());
  uint16_t handle = 0;
  EXPECT_EQ(dos().Open("D:\\LOG.TXT", mode::kRead, handle), dos_error::kFailOnInt24);
  EXPECT_EQ(dos().Create("D:\\LOG.TXT", 0, handle), dos_error::kFailOnInt24);
  ASSERT_EQ(g_critical_errors.size(), 2u);
  EXPECT_EQ(g_critical_errors[0].code, machine::critical_code::kDriveNotReady);
  EXPECT_EQ(g_critical_errors[0].drive, 3);
  // Puts the directory back, since other_ still holds this path when the fixture is torn down.
  fs::create_directory(other_.path());
}

TEST(FullDisk, AWriteThatFindsNoRoomGivesTheShortCount) {
  // Declared before the machine, so the machine has closed its files by the time the disk is taken
  // down.
  testing_support::SmallDisk disk("64k");
  // Without a mounted disk of limited size nothing would run full, so the test is skipped with the
  // reason.
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  testing_support::TestMachineSetup setup;
  setup.config.drives = {{'C', disk.path()}};
  setup.config.host_cwd = disk.path();
  machine::Machine dos(setup.config);
  uint16_t handle = 0;
  ASSERT_EQ(dos.Create("BIG.BIN", 0, handle), dos_error::kNone);
  const std::string block(32768, 'x');
  uint32_t total = 0;
  uint16_t count = 0;
  // Writes blocks of 32768 bytes until one comes back short. The 1 MiB bound ends the loop if the
  // disk never fills.
  do {
    // Lack of room is not an error: the call still gives kNone, and only the count tells.
    ASSERT_EQ(dos.Write(handle, Bytes(block), count), dos_error::kNone);
    total += count;
  } while (count == block.size() && total < 1024 * 1024);
  EXPECT_LT(count, block.size());
  EXPECT_LE(total, 64u * 1024u);
  dos.Close(handle);
  // The counts must add up to what is really stored, the last short one included.
  EXPECT_EQ(fs::file_size(disk.path() / "BIG.BIN"), total);
}

}  // namespace

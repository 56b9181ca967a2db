/*
 * Opens a file so that later lines go after its text, keeps it under a number, and chooses which
 * open file lines are written to. OpenAppend checks name and number, opens or creates the file,
 * and hands its record to the open files before it switches a device to raw mode or seeks in a
 * disk file. MS-DOS errors become run-time errors on the way, some after a look at the extended
 * error.
 */
#include "runtime/append_file.h"

#include <algorithm>
#include <array>
#include <memory>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/canonical_path.h"
#include "runtime/console.h"
#include "runtime/open_files.h"
#include "runtime/run_time_error.h"

namespace runtime {
namespace {

namespace dos_error = machine::dos_error;
namespace mode = machine::open_mode;

constexpr int16_t kFirstNumber = 1;
constexpr int16_t kLastNumber = 255;
constexpr uint8_t kFirstVersionWithSharing = 3;
constexpr uint32_t kEndOfFileSearch = 128;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kFromStart = 0;
constexpr uint8_t kFromEnd = 2;

// MS-DOS has extended errors from version 3 on; below it the extended code is not acted on.
bool SharingKnown() { return machine::Dos().Version().major >= kFirstVersionWithSharing; }

// Why the file cannot be created: no free directory entry, or access refused.
[[noreturn]] void RaiseCreateFailure(machine::ErrorCode error) {
  if (error == dos_error::kAccessDenied &&
      (!SharingKnown() || machine::Dos().ExtendedError() == dos_error::kCannotMake))
    RaiseError(error::kTooManyFiles);
  RaiseError(error::kPathFileAccessError);
}

// Access refused for reading and writing: a file that opens for writing alone is still
// refused; one that does not open for a sharing or lock violation is denied permission.
[[noreturn]] void RaiseAccessFailure(const std::string& path) {
  machine::Machine& dos = machine::Dos();
  uint16_t handle = 0;
  // The trial open for writing serves only to tell the cases apart; if it succeeds, its handle is
  // closed before the error is raised.
  const machine::ErrorCode error = dos.Open(path.c_str(), mode::kWrite, handle);
  if (error == dos_error::kNone) {
    dos.Close(handle);
    RaiseError(error::kPathFileAccessError);
  }
  const uint16_t extended = dos.ExtendedError();
  if (error == dos_error::kAccessDenied && SharingKnown() &&
      (extended == dos_error::kSharingViolation || extended == dos_error::kLockViolation))
    RaiseError(error::kPermissionDenied);
  RaiseError(error::kPathFileAccessError);
}

// Opens the file for reading and writing, creating it when it is missing.
uint16_t OpenOrCreate(const std::string& path) {
  machine::Machine& dos = machine::Dos();
  // At most two rounds: a missing file is created, closed and opened again, so the handle returned
  // comes from the read-write open in either case.
  for (bool again = false;; again = true) {
    uint16_t handle = 0;
    const machine::ErrorCode error = dos.Open(path.c_str(), mode::kReadWrite, handle);
    switch (error) {
      case dos_error::kNone:
        return handle;
      case dos_error::kPathNotFound:
        RaiseError(error::kPathNotFound);
      case dos_error::kAccessDenied:
        RaiseAccessFailure(path);
      case dos_error::kFileNotFound:
        if (again) RaiseError(error::kFileNotFound);
        break;
      default:
        RaiseError(error::kPathFileAccessError);
    }
    const machine::ErrorCode created = dos.Create(path.c_str(), 0, handle);
    if (created != dos_error::kNone) RaiseCreateFailure(created);
    dos.Close(handle);
  }
}

uint32_t SeekTo(uint16_t handle, uint8_t origin, int32_t offset) {
  uint32_t position = 0;
  if (machine::Dos().Seek(handle, origin, offset, position) != dos_error::kNone)
    RaiseError(error::kPathFileAccessError);
  return position;
}

// Puts the position on the first Ctrl-Z among the last 128 bytes, else at the end.
void PositionForAppending(uint16_t handle) {
  // For 1000 bytes the search starts at 872, and a Ctrl-Z at index 100 of the tail puts the
  // position at 972; a file of 50 bytes is searched from 0.
  const uint32_t size = SeekTo(handle, kFromEnd, 0);
  if (size == 0) return;
  const uint32_t start = size - std::min(size, kEndOfFileSearch);
  SeekTo(handle, kFromStart, static_cast<int32_t>(start));
  std::array<uint8_t, kEndOfFileSearch> tail{};
  size_t got = 0;
  while (got < size - start) {
    uint16_t count = 0;
    const auto rest = std::span(tail).subspan(got, size - start - got);
    // A read may return fewer bytes than asked; an error or a count of 0 ends the loop, and only
    // the bytes read so far are searched.
    if (machine::Dos().Read(handle, rest, count) != dos_error::kNone || count == 0) break;
    got += count;
  }
  const auto ctrl_z = std::find(tail.begin(), tail.begin() + static_cast<ptrdiff_t>(got), kCtrlZ);
  if (ctrl_z != tail.begin() + static_cast<ptrdiff_t>(got)) {
    SeekTo(handle, kFromStart, static_cast<int32_t>(start + (ctrl_z - tail.begin())));
  } else {
    SeekTo(handle, kFromEnd, 0);
  }
}

// info is filled in for the caller too, which builds the raw mode setting from it. A failing call
// counts as no device.
bool IsDevice(uint16_t handle, uint16_t& info) {
  return machine::Dos().GetDeviceInfo(handle, info) == dos_error::kNone &&
         (info & machine::device_info::kIsDevice) != 0;
}

}  // namespace

void OpenAppend(const Text& name, int16_t number) {
  const machine::CallSite site(__builtin_return_address(0));
  if (name.empty()) RaiseError(error::kBadFileNameOrNumber);
  std::string path = CanonicalPath(name.view());
  if (number < kFirstNumber || number > kLastNumber) RaiseError(error::kBadFileNameOrNumber);
  // Records are made with canonical paths, so a relative name in lower case can still be matched
  // with its file already open.
  if (FindOpenFile(number) != nullptr || FindOpenPath(path) != nullptr)
    RaiseError(error::kFileAlreadyOpen);

  const uint16_t handle = OpenOrCreate(path);
  uint16_t info = 0;
  const bool device = IsDevice(handle, info);
  std::unique_ptr<FileRecord> made;
  try {
    made = std::make_unique<FileRecord>(number, handle, std::move(path), device);
  } catch (const std::bad_alloc&) {
    // No record owns the handle yet, so it is closed here.
    machine::Dos().Close(handle);
    RaiseError(error::kOutOfMemory);
  }
  KeepOpenFile(std::move(made));  // from here on the failure report closes it
  if (device) {
    // The other low bits go back as they were read; the high byte is cleared, as MS-DOS wants it
    // when setting.
    const auto raw = static_cast<uint16_t>((info | machine::device_info::kRawMode) & 0x00FF);
    if (machine::Dos().SetDeviceInfo(handle, raw) != dos_error::kNone)
      RaiseError(error::kDeviceIoError);
    return;
  }
  PositionForAppending(handle);
}

void SelectOutput(int16_t number) {
  const machine::CallSite site(__builtin_return_address(0));
  FileRecord* record = FindOpenFile(number);
  // Unlike in CloseFile, a number that is not open is an error here.
  if (record == nullptr) RaiseError(error::kBadFileNameOrNumber);
  SelectLineTarget(record);
}

void CloseFile(int16_t number) {
  const machine::CallSite site(__builtin_return_address(0));
  // The line target is dropped whichever file it was, and even for a number that is not open.
  SelectLineTarget(nullptr);
  if (FileRecord* record = FindOpenFile(number)) record->Close();
}

}  // namespace runtime

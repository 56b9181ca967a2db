/*
 * Keeps the open files in one map by number and buffers what is written to them. WriteLine feeds
 * Put, which passes device bytes on at once and collects disk bytes for WriteOut. The map owns the
 * records, so Close, Drop and Fail destroy the object they run on, and no member may be touched
 * after that.
 */
#include "runtime/open_files.h"

#include <map>
#include <new>

#include "machine/machine.h"
#include "runtime/run_time_error.h"

namespace runtime {
namespace {

constexpr uint8_t kFirstVersionWithSharing = 3;

std::map<int16_t, std::unique_ptr<FileRecord>>& OpenFiles() {
  static std::map<int16_t, std::unique_ptr<FileRecord>> files;
  return files;
}

bool IsSharingOrLockViolation() {
  machine::Machine& dos = machine::Dos();
  if (dos.Version().major < kFirstVersionWithSharing) return false;
  const uint16_t extended = dos.ExtendedError();
  return extended == machine::dos_error::kSharingViolation ||
         extended == machine::dos_error::kLockViolation;
}

}  // namespace

void FileRecord::WriteLine(const Text& text) {
  for (char c : text.view()) Put(static_cast<uint8_t>(c));
  Put('\r');
  Put('\n');
}

void FileRecord::Put(uint8_t byte) {
  if (device_) {
    WriteOut(std::span<const uint8_t>(&byte, 1));
    return;
  }
  // A full buffer goes out only when another byte arrives: the 512th byte still waits, the 513th
  // causes the write.
  if (waiting_ == buffer_.size()) {
    WriteOut(std::span<const uint8_t>(buffer_.data(), waiting_));
    waiting_ = 0;
  }
  buffer_[waiting_++] = byte;
}

void FileRecord::WriteOut(std::span<const uint8_t> bytes) {
  uint16_t count = 0;
  machine::ErrorCode result = machine::dos_error::kNone;
  try {
    result = machine::Dos().Write(handle_, bytes, count);
  } catch (...) {
    Drop();  // a critical error: the file goes without a further write
    throw;
  }
  if (result != machine::dos_error::kNone) {
    if (device_) Fail(error::kDeviceIoError);
    // The extended error is read here, before Fail closes the handle with a further MS-DOS call.
    Fail(IsSharingOrLockViolation() ? error::kPermissionDenied : error::kPathFileAccessError);
  }
  // MS-DOS reports a full disk as a successful write with a short count.
  if (count < bytes.size()) Fail(device_ ? error::kDeviceIoError : error::kDiskFull);
}

void FileRecord::Close() {
  if (waiting_ > 0) {
    WriteOut(std::span<const uint8_t>(buffer_.data(), waiting_));
    waiting_ = 0;
  }
  const bool refused = machine::Dos().Close(handle_) != machine::dos_error::kNone;
  // Copied because ForgetOpenFile destroys this object before the error is chosen.
  const bool device = device_;
  const bool sharing = refused && IsSharingOrLockViolation();
  ForgetOpenFile(number_);  // this record is gone from here on
  if (!refused) return;
  if (device) RaiseError(error::kDeviceIoError);
  RaiseError(sharing ? error::kPermissionDenied : error::kPathFileAccessError);
}

void FileRecord::Drop() {
  machine::Dos().Close(handle_);
  ForgetOpenFile(number_);
}

void FileRecord::Fail(uint16_t number) {
  Drop();
  RaiseError(number);
}

FileRecord* FindOpenFile(int16_t number) {
  const auto found = OpenFiles().find(number);
  return found == OpenFiles().end() ? nullptr : found->second.get();
}

FileRecord* FindOpenPath(const std::string& path) {
  for (const auto& [number, record] : OpenFiles())
    if (record->path() == path) return record.get();
  return nullptr;
}

FileRecord& KeepOpenFile(std::unique_ptr<FileRecord> record) {
  try {
    const int16_t number = record->number();
    return *OpenFiles().emplace(number, std::move(record)).first->second;
  } catch (const std::bad_alloc&) {
    // The record is moved from only once the map has memory for its entry, so here it still holds
    // the handle.
    machine::Dos().Close(record->handle());
    RaiseError(error::kOutOfMemory);
  }
}

void ForgetOpenFile(int16_t number) {
  // The selected target may be the very record that is about to be destroyed.
  SelectLineTarget(nullptr);
  OpenFiles().erase(number);
}

void CloseOpenFiles() {
  // Non-zero only on the way to a failure report; at a normal end a failing close is raised.
  const bool reporting = ErrorNumber() != 0;
  while (!OpenFiles().empty()) {
    // Looked up afresh for each file, since Close takes its record out of the map.
    FileRecord& record = *OpenFiles().begin()->second;
    if (!reporting) {
      record.Close();
      continue;
    }
    try {
      record.Close();
    } catch (const RunTimeError&) {
      // The report is already on its way; the next file is closed all the same.
    }
  }
}

}  // namespace runtime

// File handles of the machine.
#include <unistd.h>

#include <cerrno>

#include "machine/handle_table.h"
#include "machine/machine.h"

namespace machine {

// Serves handle calls through the handle table: Read, Write and GetDeviceInfo look the handle up
// and use its entry's host descriptor or device word, and Close checks that the handle exists. In
// these, an unknown handle gives an error before any descriptor is touched. Calls that take a
// path, and those for seeking, file times and setting device information, return a fixed error and
// leave their output arguments unchanged.
ErrorCode Machine::Create(const char* /*path*/, uint16_t /*attributes*/, uint16_t& /*handle*/) {
  return dos_error::kPathNotFound;
}

ErrorCode Machine::Open(const char* /*path*/, uint8_t /*mode*/, uint16_t& /*handle*/) {
  return dos_error::kFileNotFound;
}

ErrorCode Machine::Close(uint16_t handle) {
  return handles_->Find(handle) ? dos_error::kNone : dos_error::kInvalidHandle;
}

ErrorCode Machine::Read(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count) {
  HandleTable::Entry* entry = handles_->Find(handle);
  if (entry == nullptr) return dos_error::kInvalidHandle;
  ssize_t got;
  do {
    got = ::read(entry->fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return dos_error::kAccessDenied;
  // At the end of the file got is 0, which is a success with a count of 0. The count has 16 bits,
  // so the buffer must hold at most 65535 bytes.
  count = static_cast<uint16_t>(got);
  return dos_error::kNone;
}

ErrorCode Machine::Write(uint16_t handle, std::span<const uint8_t> bytes, uint16_t& count) {
  HandleTable::Entry* entry = handles_->Find(handle);
  if (entry == nullptr) return dos_error::kInvalidHandle;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(entry->fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  count = static_cast<uint16_t>(done);
  // Writing a part is a success: 200 of 300 bytes before a failure give a count of 200 and no
  // error. It is an error only when bytes were given and none was written.
  if (done == 0 && !bytes.empty()) return dos_error::kAccessDenied;
  return dos_error::kNone;
}

ErrorCode Machine::Delete(const char* /*path*/) { return dos_error::kFileNotFound; }

ErrorCode Machine::Seek(uint16_t /*handle*/, uint8_t /*origin*/, int32_t /*offset*/,
                        uint32_t& /*position*/) {
  return dos_error::kInvalidHandle;
}

ErrorCode Machine::GetDeviceInfo(uint16_t handle, uint16_t& info) {
  HandleTable::Entry* entry = handles_->Find(handle);
  if (entry == nullptr) return dos_error::kInvalidHandle;
  info = entry->device_info;
  return dos_error::kNone;
}

ErrorCode Machine::SetDeviceInfo(uint16_t /*handle*/, uint16_t /*info*/) {
  return dos_error::kInvalidFunction;
}

ErrorCode Machine::Rename(const char* /*old_path*/, const char* /*new_path*/) {
  return dos_error::kFileNotFound;
}

ErrorCode Machine::GetFileDateTime(uint16_t /*handle*/, uint16_t& /*date*/, uint16_t& /*time*/) {
  return dos_error::kInvalidHandle;
}

ErrorCode Machine::SetFileDateTime(uint16_t /*handle*/, uint16_t /*date*/, uint16_t /*time*/) {
  return dos_error::kInvalidHandle;
}

}  // namespace machine

// Drives, directories and directory search of the machine.
#include "machine/file_system.h"
#include "machine/machine.h"

namespace machine {

// Answers the drive and directory calls: the current drive comes from the file system object, the
// search buffer pointer is only stored and handed back, and the other calls give fixed results
// whatever their arguments.
uint8_t Machine::SelectDrive(uint8_t /*drive*/) { return 26; }

uint8_t Machine::CurrentDrive() { return file_system_->current_drive(); }

ErrorCode Machine::GetCurrentDirectory(uint8_t /*drive*/, std::span<uint8_t, 64> out) {
  // One zero byte makes the path empty; the other 63 bytes keep what they held.
  out[0] = 0;
  return dos_error::kNone;
}

ErrorCode Machine::MakeDirectory(const char* /*path*/) { return dos_error::kInvalidFunction; }

ErrorCode Machine::RemoveDirectory(const char* /*path*/) { return dos_error::kInvalidFunction; }

ErrorCode Machine::ChangeDirectory(const char* /*path*/) { return dos_error::kInvalidFunction; }

void Machine::SetDta(uint8_t* dta) { dta_ = dta; }

uint8_t* Machine::GetDta() { return dta_; }

ErrorCode Machine::FindFirst(const char* /*spec*/, uint16_t /*attributes*/) {
  return dos_error::kNoMoreFiles;
}

ErrorCode Machine::FindNext() { return dos_error::kNoMoreFiles; }

}  // namespace machine

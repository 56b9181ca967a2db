// Values that the MS-DOS services take and give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace machine {

// MS-DOS error codes, as the services return them (0: done).
using ErrorCode = uint16_t;
namespace dos_error {
inline constexpr ErrorCode kNone = 0;
inline constexpr ErrorCode kInvalidFunction = 1;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kInvalidHandle = 6;
inline constexpr ErrorCode kInsufficientMemory = 8;
inline constexpr ErrorCode kInvalidEnvironment = 10;
inline constexpr ErrorCode kInvalidFormat = 11;
inline constexpr ErrorCode kInvalidAccess = 12;
inline constexpr ErrorCode kInvalidDrive = 15;
inline constexpr ErrorCode kCurrentDirectory = 16;
inline constexpr ErrorCode kNotSameDevice = 17;
inline constexpr ErrorCode kNoMoreFiles = 18;
inline constexpr ErrorCode kWriteProtect = 19;
inline constexpr ErrorCode kNotReady = 21;
inline constexpr ErrorCode kGeneralFailure = 31;
inline constexpr ErrorCode kSharingViolation = 32;
inline constexpr ErrorCode kLockViolation = 33;
inline constexpr ErrorCode kFileExists = 80;
inline constexpr ErrorCode kCannotMake = 82;
inline constexpr ErrorCode kFailOnInt24 = 83;
}  // namespace dos_error

// Directory entry attributes.
namespace attribute {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attribute

// The access and sharing fields of the mode byte of 3Dh.
namespace open_mode {
inline constexpr uint8_t kRead = 0x00;
inline constexpr uint8_t kWrite = 0x01;
inline constexpr uint8_t kReadWrite = 0x02;
inline constexpr uint8_t kAccessMask = 0x07;
inline constexpr uint8_t kCompatibility = 0x00;
inline constexpr uint8_t kDenyAll = 0x10;
inline constexpr uint8_t kDenyWrite = 0x20;
inline constexpr uint8_t kDenyRead = 0x30;
inline constexpr uint8_t kDenyNone = 0x40;
inline constexpr uint8_t kSharingMask = 0x70;
inline constexpr uint8_t kNotInherited = 0x80;  // the programs that this one starts lack it
}  // namespace open_mode

// Device information word of 4400h.
namespace device_info {
inline constexpr uint16_t kConsoleInput = 0x0001;
inline constexpr uint16_t kConsoleOutput = 0x0002;
inline constexpr uint16_t kNullDevice = 0x0004;
inline constexpr uint16_t kClockDevice = 0x0008;
inline constexpr uint16_t kSpecial = 0x0010;
inline constexpr uint16_t kRawMode = 0x0020;
inline constexpr uint16_t kNotEndOfFile = 0x0040;
inline constexpr uint16_t kIsDevice = 0x0080;
// For a disk file: bits 0-5 hold the drive (0 is A:), bit 6 is set while nothing was written.
inline constexpr uint16_t kFileNotWritten = 0x0040;
inline constexpr uint16_t kDriveMask = 0x003F;
// What the standard devices report.
inline constexpr uint16_t kConsoleDevice = 0x80D3;
inline constexpr uint16_t kNulDevice = 0x8084;
}  // namespace device_info

// The disk transfer area as find first and find next fill it.
namespace dta {
inline constexpr size_t kSize = 43;
inline constexpr size_t kState = 0;  // 21 bytes: drive + 1, pattern, mask, search, position
inline constexpr size_t kAttribute = 21;
inline constexpr size_t kTime = 22;
inline constexpr size_t kDate = 24;
inline constexpr size_t kSize32 = 26;
inline constexpr size_t kName = 30;  // 13 bytes: 8.3 name and NUL
}  // namespace dta

struct DosVersion {
  uint8_t major;
  uint8_t minor;
};

struct DosDate {
  uint16_t year;  // 1980 to 2099
  uint8_t month;
  uint8_t day;
  uint8_t weekday;  // 0 is Sunday
};

struct DosTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

struct DriveMapping {
  char letter;  // 'A' to 'Z'
  std::filesystem::path host_dir;
  bool read_only = false;
};

}  // namespace machine

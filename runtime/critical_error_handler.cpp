#include "runtime/critical_error_handler.h"

#include <array>

#include "machine/machine.h"
#include "runtime/run_time_error.h"

namespace runtime {
namespace {

namespace code = machine::critical_code;

enum class Device { kAny, kBlock, kCharacter };

struct Rule {
  uint8_t code;
  Device device;
  uint16_t number;
};

// The first rule that fits decides; a code that none names is a device I/O error.
constexpr std::array<Rule, 7> kRules{{
    {code::kWriteProtected, Device::kAny, error::kPermissionDenied},
    {code::kUnknownUnit, Device::kAny, error::kDeviceUnavailable},
    {code::kOutOfPaper, Device::kAny, error::kOutOfPaper},
    {code::kWriteFault, Device::kAny, error::kDeviceFault},
    {code::kDriveNotReady, Device::kBlock, error::kDiskNotReady},
    {code::kUnknownMedia, Device::kBlock, error::kDiskMediaError},
    {code::kDriveNotReady, Device::kCharacter, error::kDeviceTimeout},
}};

bool Fits(const Rule& rule, const machine::CriticalError& error) {
  if (rule.code != error.code) return false;
  if (rule.device == Device::kAny) return true;
  return (rule.device == Device::kBlock) == error.block_device;
}

bool IsSharingOrLockViolation(uint16_t extended_error) {
  return extended_error == machine::dos_error::kSharingViolation ||
         extended_error == machine::dos_error::kLockViolation;
}

machine::CriticalAction IgnoreCriticalError(const machine::CriticalError&) {
  return machine::CriticalAction::kIgnore;
}

// A critical error during the reset is ignored: the handler is not entered twice.
void ResetDisksIgnoringCriticalErrors(machine::Machine& dos) {
  const machine::InterruptHandler own = dos.GetVector(machine::vector::kCriticalError);
  dos.SetVector(machine::vector::kCriticalError, IgnoreCriticalError);
  dos.ResetDisks();
  dos.SetVector(machine::vector::kCriticalError, own);
}

}  // namespace

uint16_t CriticalErrorNumber(const machine::CriticalError& error, machine::DosVersion version,
                             uint16_t extended_error) {
  if (version.major >= 3 && IsSharingOrLockViolation(extended_error))
    return error::kPermissionDenied;
  for (const Rule& rule : kRules)
    if (Fits(rule, error)) return rule.number;
  return error::kDeviceIoError;
}

machine::CriticalAction CriticalErrorHandler(const machine::CriticalError& error) {
  machine::Machine& dos = machine::Dos();
  const uint16_t extended_error = dos.ExtendedError();  // of the failing call, before the reset
  if (error.code == code::kWriteProtected) ResetDisksIgnoringCriticalErrors(dos);
  // The file that the failing call was opening or writing is closed by the machine as the
  // error unwinds through it.
  RaiseError(CriticalErrorNumber(error, dos.Version(), extended_error));
}

}  // namespace runtime

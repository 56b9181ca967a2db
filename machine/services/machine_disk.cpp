// Drives, directories and directory search of the machine.
#include <algorithm>
#include <cstring>

#include "machine/drives/file_system.h"
#include "machine/machine.h"
#include "machine/services/program_state.h"

namespace machine {
namespace {

// A failing call leaves its code for 59h.
ErrorCode Noted(ErrorCode error, uint16_t& extended_error) {
  // Success leaves the stored code alone, so 59h still reports the last failure after later calls
  // have worked.
  if (error != dos_error::kNone) extended_error = error;
  return error;
}

}  // namespace

// The answer is the fixed number of drives, whatever drive was asked for; the caller learns
// whether the switch took place from CurrentDrive.
uint8_t Machine::SelectDrive(uint8_t drive) {
  file_system_->SelectDrive(drive);
  return FileSystem::kDriveCount;
}

uint8_t Machine::CurrentDrive() { return file_system_->current_drive(); }

// Drive 0 means the current drive and 1 means A, so 3 becomes index 2, which is C. The path is cut
// to 63 bytes where it is longer, which leaves room for the closing zero.
ErrorCode Machine::GetCurrentDirectory(uint8_t drive, std::span<uint8_t, 64> out) {
  const uint8_t which =
      drive == 0 ? file_system_->current_drive() : static_cast<uint8_t>(drive - 1);
  if (!file_system_->IsDrive(which)) return Noted(dos_error::kInvalidDrive, extended_error_);
  const std::string& path = file_system_->CurrentDirectory(which);
  const size_t length = std::min(path.size(), out.size() - 1);
  std::copy_n(path.begin(), length, out.begin());
  out[length] = 0;
  return dos_error::kNone;
}

// A critical error is looked at before the ordinary one, because then the answer of
// CriticalFailure is the result of the call. The other calls that get an Outcome keep the same
// order.
ErrorCode Machine::MakeDirectory(const char* path) {
  const Outcome outcome = file_system_->MakeDirectory(path);
  if (outcome.critical) return CriticalFailure(*outcome.critical);
  return Noted(outcome.error, extended_error_);
}

ErrorCode Machine::RemoveDirectory(const char* path) {
  const Outcome outcome = file_system_->RemoveDirectory(path);
  if (outcome.critical) return CriticalFailure(*outcome.critical);
  return Noted(outcome.error, extended_error_);
}

ErrorCode Machine::ChangeDirectory(const char* path) {
  // MS-DOS refuses an empty path rather than taking it as the current directory.
  if (*path == '\0') return Noted(dos_error::kPathNotFound, extended_error_);
  const Outcome outcome = file_system_->ChangeDirectory(path);
  if (outcome.critical) return CriticalFailure(*outcome.critical);
  return Noted(outcome.error, extended_error_);
}

void Machine::SetDta(uint8_t* dta) { Running().dta = dta; }

uint8_t* Machine::GetDta() { return Running().dta; }

// The DTA is taken from the running program at the time of the call. FindNext hands over nothing
// but that block, so the program must have the same DTA set when it goes on with a search.
ErrorCode Machine::FindFirst(const char* spec, uint16_t attributes) {
  const Outcome outcome =
      file_system_->FindFirst(spec, attributes, Dta(Running().dta, dta::kSize), Running().id);
  if (outcome.critical) return CriticalFailure(*outcome.critical);
  return Noted(outcome.error, extended_error_);
}

ErrorCode Machine::FindNext() {
  const Outcome outcome = file_system_->FindNext(Dta(Running().dta, dta::kSize));
  if (outcome.critical) return CriticalFailure(*outcome.critical);
  return Noted(outcome.error, extended_error_);
}

ErrorCode Machine::HoldDirectory(const char* path) {
  const Resolution dir = file_system_->ResolveDirectory(path);
  if (dir.critical) return CriticalFailure(*dir.critical);
  if (!dir.ok()) return Noted(dir.error, extended_error_);
  // A directory that is already held counts as success and gets no second hold, so holds_ has at
  // most one entry for a directory.
  if (std::any_of(holds_.begin(), holds_.end(),
                  [&](const DirectoryHold& hold) { return hold.IsOn(dir.host); }))
    return dos_error::kNone;
  std::optional<DirectoryHold> hold;
  const ErrorCode taken = DirectoryHold::Take(dir.host, hold);
  if (hold) holds_.push_back(std::move(*hold));
  return Noted(taken, extended_error_);
}

// Gives a path only for an entry that exists and is no device. A failure here calls no critical
// error handler and leaves the code for 59h unchanged.
std::optional<std::filesystem::path> Machine::HostPathOf(const char* path) const {
  const Resolution resolved = file_system_->Resolve(path);
  if (!resolved.ok() || !resolved.exists || resolved.device != Device::kNone) return std::nullopt;
  return resolved.host;
}

ErrorCode Machine::Truename(const char* path, std::span<uint8_t, 128> out) {
  const std::optional<std::string> canonical = file_system_->Truename(path);
  // The closing zero needs a byte too, so 127 characters still fit and 128 are refused rather than
  // cut.
  if (!canonical || canonical->size() >= out.size()) return dos_error::kPathNotFound;
  std::copy(canonical->begin(), canonical->end(), out.begin());
  out[canonical->size()] = 0;
  return dos_error::kNone;
}

}  // namespace machine

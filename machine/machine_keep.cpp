// What paths name, kept while programs run, to be brought back where they changed it.
#include "machine/file_system.h"
#include "machine/machine.h"

namespace machine {

// Hands out numbers for kept files, which later calls use to put a file back or to drop it. Each
// slot holds the kept file with the count of host programs started by then, and putting back tells
// the file whether that count has changed since. Putting back does not free the slot, so
// ReleaseKeptFile must follow before its number can be used again.
ErrorCode Machine::KeepFile(const char* path, uint16_t& keep) {
  Resolution file = file_system_->Resolve(path);
  // A name that names nothing is kept as the host name that a file created under it gets.
  if (!file.critical && file.error == dos_error::kFileNotFound)
    file = file_system_->ResolveNew(path);
  if (file.critical) return CriticalFailure(*file.critical);
  if (!file.ok()) return Failed(file.error);
  if (file.device != Device::kNone || file.is_directory || file.outside_drive)
    return Failed(dos_error::kAccessDenied);
  std::optional<KeptFile> kept;
  if (const ErrorCode error = KeptFile::Keep(file.host, kept)) return Failed(error);
  size_t number = 0;
  while (number < kept_files_.size() && kept_files_[number]) ++number;
  // Released slots are filled before the list grows: with 0, 1 and 2 kept and 1 released, the next
  // file gets 1.
  if (number == kept_files_.size()) kept_files_.emplace_back();
  kept_files_[number].emplace(Kept{std::move(*kept), host_programs_started_});
  keep = static_cast<uint16_t>(number);
  return dos_error::kNone;
}

ErrorCode Machine::PutBackKeptFile(uint16_t keep, std::string& why) {
  if (keep >= kept_files_.size() || !kept_files_[keep]) return Failed(dos_error::kInvalidHandle);
  const Kept& kept = *kept_files_[keep];
  switch (kept.file.PutBack(host_programs_started_ != kept.host_programs_at_keep, why)) {
    case KeptFile::Outcome::kAsItWas:
    case KeptFile::Outcome::kPutBack:
    case KeptFile::Outcome::kLeft:
      return dos_error::kNone;
    case KeptFile::Outcome::kRewritten:
      why = "was rewritten in place";
      break;
    case KeptFile::Outcome::kFailed:
      break;
  }
  return Failed(dos_error::kAccessDenied);
}

ErrorCode Machine::ReleaseKeptFile(uint16_t keep) {
  if (keep >= kept_files_.size() || !kept_files_[keep]) return Failed(dos_error::kInvalidHandle);
  // The slot is emptied, not erased, so that higher numbers still name their files.
  kept_files_[keep].reset();
  return dos_error::kNone;
}

}  // namespace machine

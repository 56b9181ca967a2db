// What paths name, kept while programs run, to be brought back where they changed it.
#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "machine/drives/file_system.h"
#include "machine/host/disk_commit.h"
#include "machine/host/host_file.h"
#include "machine/machine.h"
#include "machine/services/handle_table.h"

namespace machine {

namespace {

// Why a link that the drive's entries never follow is no file to keep.
std::string WhatTheLinkIs(const std::filesystem::path& host) {
  // canonical follows the whole chain of links, so an error stands for a chain that ends nowhere
  // or runs in a circle.
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(host, error);
  if (error) return "is a link that leads to nothing";
  if (std::filesystem::is_directory(target, error)) return "is a link to a directory";
  return "is a link that leads out of the drive";
}

}  // namespace

// On success keep is the number by which the other calls find the file. On failure why holds words
// meant to follow the file's name, as in "is a device".
ErrorCode Machine::KeepFile(const char* path, uint16_t& keep, std::string& why) {
  Resolution file = file_system_->ResolveOpening(path, O_RDONLY);
  // A name that names nothing is kept as the host name that a file created under it gets.
  if (!file.critical && file.error == dos_error::kFileNotFound)
    file = file_system_->ResolveNew(path);
  if (file.critical) return CriticalFailure(*file.critical);
  if (!file.ok()) {
    why = "cannot be found";
    return Failed(file.error);
  }
  if (file.device != Device::kNone || file.is_directory || file.outside_drive) {
    struct stat st = {};
    // lstat does not follow the link, so a link is recognised even where its target is a
    // directory; WhatTheLinkIs then finds the exact words.
    const bool link = lstat(file.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    why = file.device != Device::kNone ? "is a device"
          : link                       ? WhatTheLinkIs(file.host)
                                       : "is a directory";
    return Failed(dos_error::kAccessDenied);
  }
  std::optional<KeptFile> kept;
  // A descriptor that the resolution already opened is taken over, so what is kept is the very
  // file that was looked at. Otherwise Keep works from the host path.
  if (file.opened) {
    kept.emplace(KeptFile::Adopt(std::move(file.opened->fd), file.opened->st, file.host));
  } else if (const ErrorCode error = KeptFile::Keep(file.host, kept)) {
    struct stat st = {};
    why = stat(file.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "is not a file"
                                                                    : "cannot be read";
    return Failed(error);
  }
  // The lowest free slot is used again: with 0 and 2 taken, the new number is 1. Slots are never
  // removed, so the numbers already given out stay valid.
  size_t number = 0;
  while (number < kept_files_.size() && kept_files_[number]) ++number;
  if (number == kept_files_.size()) kept_files_.emplace_back();
  // The count of host programs started so far is stored along with the file, so that
  // PutBackKeptFile can tell whether one has run since.
  kept_files_[number].emplace(Kept{std::move(*kept), file.drive, host_programs_started_});
  keep = static_cast<uint16_t>(number);
  return dos_error::kNone;
}

// Gives null for a number out of range and for a released slot. The pointer leads into
// kept_files_, so it must not be used after a KeepFile, which may move the elements, or after the
// slot's release.
const Machine::Kept* Machine::KeptAt(uint16_t keep) const {
  return keep < kept_files_.size() && kept_files_[keep] ? &*kept_files_[keep] : nullptr;
}

ErrorCode Machine::PutBackKeptFile(uint16_t keep, std::string& why) {
  const Kept* kept = KeptAt(keep);
  if (kept == nullptr) return Failed(dos_error::kInvalidHandle);
  // The first argument is true once a host program was started after the file was kept. Three
  // outcomes count as success; for kFailed the words in why are those that PutBack left there.
  switch (kept->file.PutBack(host_programs_started_ != kept->host_programs_at_keep, why)) {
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
  if (KeptAt(keep) == nullptr) return Failed(dos_error::kInvalidHandle);
  // Empties the slot but leaves it in the list, so other numbers do not shift and a later KeepFile
  // can fill it.
  kept_files_[keep].reset();
  return dos_error::kNone;
}

namespace {

// A file that is gone gets its own code and no words in why; a replaced or changed one gives
// kAccessDenied with the reason.
ErrorCode StandingError(KeptFile::Standing standing, std::string& why) {
  switch (standing) {
    case KeptFile::Standing::kAsItWas:
      return dos_error::kNone;
    case KeptFile::Standing::kGone:
      return dos_error::kFileNotFound;
    case KeptFile::Standing::kReplaced:
      why = "was replaced by another file";
      break;
    case KeptFile::Standing::kChanged:
      why = "was changed";
      break;
  }
  return dos_error::kAccessDenied;
}

}  // namespace

ErrorCode Machine::KeptFileStands(uint16_t keep, std::string& why) {
  const Kept* kept = KeptAt(keep);
  if (kept == nullptr) return Failed(dos_error::kInvalidHandle);
  const ErrorCode error = StandingError(kept->file.Stands(), why);
  return error == dos_error::kNone ? error : Failed(error);
}

// Deletes only what still stands as it was kept. Remove reports two things: its result tells
// whether the file was still the kept one, and host_error tells whether the host refused the
// deletion.
ErrorCode Machine::DeleteKeptFile(uint16_t keep, std::string& why) {
  const Kept* found = KeptAt(keep);
  if (found == nullptr) return Failed(dos_error::kInvalidHandle);
  const Kept& kept = *found;
  if (auto critical = file_system_->CheckReady(kept.drive)) return CriticalFailure(*critical);
  struct stat st = {};
  // A missing name is no error yet: the checks on the entry are skipped, and Remove gets a null
  // pointer in place of the look.
  const bool there = lstat(kept.file.host().c_str(), &st) == 0;
  if (there) {
    if (IsReadOnly(st)) {
      why = "is read-only";
      return Failed(dos_error::kAccessDenied);
    }
    if (IsOpen(FileIdentity{st.st_dev, st.st_ino}))
      return Failed(dos_error::kAccessDenied, dos_error::kSharingViolation);
  }
  if (auto critical = file_system_->CheckWritable(kept.drive)) return CriticalFailure(*critical);
  int host_error = 0;
  // The look just made tells what the path names.
  const ErrorCode error = StandingError(kept.file.Remove(host_error, there ? &st : nullptr), why);
  // The standing is judged before host_error, so a file that was replaced is reported as that and
  // not as a failed deletion.
  if (error != dos_error::kNone) return Failed(error);
  if (host_error == EROFS)
    return CriticalFailure({critical_code::kWriteProtected, true, true, kept.drive});
  if (host_error != 0) {
    why = "cannot be deleted: " + ErrorWords(host_error);
    return Failed(DosErrorOf(host_error));
  }
  return dos_error::kNone;
}

// Resolves all paths first and then commits the usable ones in one batch, so one bad path does not
// stop the others. Each path gets its own entry in results.
void Machine::CommitFiles(std::span<const std::string> paths, std::vector<ErrorCode>& results) {
  results.assign(paths.size(), dos_error::kNone);
  std::vector<FileToCommit> hosts;
  std::vector<size_t> of_path;
  for (size_t i = 0; i < paths.size(); ++i) {
    const Resolution file = file_system_->ResolveOpening(paths[i].c_str(), O_RDONLY);
    if (file.critical) {
      // Not committed, even where the handler says to ignore it.
      CriticalFailure(*file.critical);
      results[i] = dos_error::kFailOnInt24;
      continue;
    }
    if (!file.ok() || file.device != Device::kNone || file.is_directory || file.outside_drive) {
      results[i] = file.ok() ? dos_error::kAccessDenied : file.error;
      continue;
    }
    // The descriptor moves along where the resolution opened one; otherwise an empty one goes with
    // the host path.
    hosts.push_back({file.host, file.opened ? std::move(file.opened->fd) : Descriptor()});
    of_path.push_back(i);
  }
  const std::vector<int> errors = CommitToDisk(hosts);
  // of_path leads from the batch back to the caller's order. If path 1 of 0 to 2 was refused,
  // of_path is {0, 2}, and an error at j = 1 goes to results[2].
  for (size_t j = 0; j < errors.size(); ++j)
    if (errors[j] != 0) results[of_path[j]] = Failed(DosErrorOf(errors[j]));
}

}  // namespace machine

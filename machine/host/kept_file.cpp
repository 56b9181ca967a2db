#include "machine/host/kept_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "machine/host/file_replacement.h"
#include "machine/host/host_file.h"

namespace machine {

KeptFile::KeptFile(Descriptor fd, const struct stat& at_keep, std::filesystem::path host)
    : fd_(std::move(fd)),
      at_keep_(std::make_shared<const struct stat>(at_keep)),
      host_(std::move(host)),
      placement_mark_(PlacementMark()) {}

ErrorCode KeptFile::Keep(const std::filesystem::path& host, std::optional<KeptFile>& kept) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  // Not following a link first: a name that names nothing is told by one call.
  Descriptor fd(open(host.c_str(), kFlags | O_NOFOLLOW));
  const bool link = !fd.ok() && errno == ELOOP;
  if (link) fd = Descriptor(open(host.c_str(), kFlags));
  struct stat at_keep = {};
  if (!fd.ok()) {
    // A link that leads nowhere is something, not nothing.
    if (errno != ENOENT || link) return dos_error::kAccessDenied;
    kept.emplace(KeptFile(Descriptor(), at_keep, host));
    return dos_error::kNone;
  }
  if (fstat(fd.get(), &at_keep) != 0 || !S_ISREG(at_keep.st_mode)) return dos_error::kAccessDenied;
  kept.emplace(KeptFile(std::move(fd), at_keep, host));
  return dos_error::kNone;
}

KeptFile KeptFile::Adopt(Descriptor fd, const struct stat& at_keep, std::filesystem::path host) {
  return KeptFile(std::move(fd), at_keep, std::move(host));
}

KeptFile::Outcome KeptFile::PutBack(bool foreign_programs_ran, std::string& why) const {
  if (!fd_.ok()) return TakeBackTheirs(foreign_programs_ran, why);
  auto failed = [&](std::string problem) {
    why = std::move(problem);
    return Outcome::kFailed;
  };
  struct stat kept = {};
  if (fstat(fd_.get(), &kept) != 0) return failed("cannot be read: " + ErrorWords(errno));
  // What stands at the path is locked against the other writers of its kind from here on.
  FileReplacement file(host_);
  if (auto problem = file.Open()) return failed(*problem);
  // Of the machine's own programs, only FileReplacement writes such a file, and it never
  // writes one in place; a host program may have done anything.
  const bool theirs =
      foreign_programs_ran || (file.exists() && PlacedSince(placement_mark_, file.found()));
  if (file.exists() && SameFile(file.found(), kept)) {
    // A rename or a link of its own changes the change time too; a rewrite in place anything.
    if (!ContentsChanged(*at_keep_, kept) && SameTime(at_keep_->st_ctim, kept.st_ctim))
      return Outcome::kAsItWas;
    return foreign_programs_ran ? Outcome::kRewritten : Outcome::kLeft;
  }
  if (file.exists() && !theirs) return Outcome::kLeft;
  // Once replaced, the kept file's change time tells nothing: the replacement changed it.
  if (ContentsChanged(*at_keep_, kept)) return Outcome::kRewritten;

  std::vector<uint8_t> contents;
  if (auto problem = ReadOpenFile(fd_.get(), contents)) return failed(*problem);
  file.TakeLookOf(kept);
  file.CommitWhenPlaced();  // the kept file may be all that is left of it
  std::vector<uint8_t> written;
  if (auto problem = file.Write(contents, written)) return failed(*problem);
  if (written != contents) return failed("cannot be written whole");
  switch (file.Place(why)) {
    case FileReplacement::Placed::kDone:
      return Outcome::kPutBack;
    case FileReplacement::Placed::kTaken:
      return Outcome::kLeft;  // another writer made a file of that name meanwhile
    case FileReplacement::Placed::kFailed:
      break;
  }
  return Outcome::kFailed;
}

KeptFile::Standing KeptFile::Stands(const struct stat* looked) const {
  struct stat there = {};
  if (looked != nullptr)
    there = *looked;
  else if (lstat(host_.c_str(), &there) != 0)
    return Standing::kGone;
  if (!fd_.ok() || !SameFile(there, *at_keep_)) return Standing::kReplaced;
  struct stat kept = {};
  // A rename or a link of its own changes the change time too.
  if (fstat(fd_.get(), &kept) != 0 || ContentsChanged(*at_keep_, kept) ||
      !SameTime(at_keep_->st_ctim, kept.st_ctim))
    return Standing::kChanged;
  return Standing::kAsItWas;
}

KeptFile::Standing KeptFile::Remove(int& error, const struct stat* there) const {
  error = 0;
  const Standing standing = Stands(there);
  if (standing != Standing::kAsItWas) return standing;
  if (unlink(host_.c_str()) != 0) error = errno;
  return standing;
}

// The path named nothing: a file of the programs' that took it goes again.
KeptFile::Outcome KeptFile::TakeBackTheirs(bool foreign_programs_ran, std::string& why) const {
  // What stands at the path is locked against the other writers of its kind from here on.
  FileReplacement file(host_);
  if (file.Open()) return Outcome::kLeft;  // no plain file: nothing that a program replaces
  if (!file.exists()) return Outcome::kAsItWas;
  if (!foreign_programs_ran && !PlacedSince(placement_mark_, file.found())) return Outcome::kLeft;
  struct stat there = {};
  if (lstat(host_.c_str(), &there) != 0 || !SameFile(there, file.found())) return Outcome::kLeft;
  if (unlink(host_.c_str()) != 0) {
    why = "cannot be removed: " + ErrorWords(errno);
    return Outcome::kFailed;
  }
  return Outcome::kPutBack;
}

}  // namespace machine

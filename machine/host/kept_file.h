// What a path names, kept as it stands while programs run that may change it, so that the
// path can be brought back to it afterwards: a plain file, or nothing. A file is kept by a
// descriptor held open: no copy and no name, so nothing of it outlives the process, however
// that ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "machine/host/plain_file.h"
#include "machine/services/dos_types.h"

struct stat;

namespace machine {

class KeptFile {
 public:
  // kNone and the keep, of the file or of there being none; kAccessDenied when the entry is
  // no plain file (a directory, a pipe, a device, a link that leads nowhere) or cannot be read.
  static ErrorCode Keep(const std::filesystem::path& host, std::optional<KeptFile>& kept);
  // The keep of a plain file already open at the path, as fstat showed it.
  static KeptFile Adopt(Descriptor fd, const struct stat& at_keep, std::filesystem::path host);

  enum class Outcome {
    kAsItWas,    // the path names what was kept, unchanged: nothing was done
    kPutBack,    // the kept file stands at the path again whole, with its mode, owner and
                 // date; or the file that took a path that named nothing is gone again
    kLeft,       // what stands there is another writer's, which the path is left to
    kRewritten,  // the programs rewrote the kept file in place: it cannot be put back
    kFailed,     // putting it back failed: `why` says why
  };
  // Brings the path back to what was kept, where the programs that ran since the keep
  // changed it. What they may have written: a file that FileReplacement of this process put
  // in place since, and, when `foreign_programs_ran` (programs of the host, whose writes
  // cannot be told from anyone else's), anything. Whatever else stands at the path, the kept
  // file itself changed or another file, is another writer's. A path that names nothing gets
  // the kept file back in any case; the name is then taken only while it is free.
  Outcome PutBack(bool foreign_programs_ran, std::string& why) const;

  enum class Standing {
    kAsItWas,   // the path names the kept file, unchanged since the keep
    kGone,      // the path names nothing
    kReplaced,  // the path names another file
    kChanged,   // the kept file was written, renamed or linked since the keep
  };
  // Whether the path still names the kept file as it was. For a keep of nothing: kGone
  // while it names nothing, else kReplaced.
  // `there`: what a look at the path (lstat) found just now, when the caller made one.
  Standing Stands(const struct stat* there = nullptr) const;
  // Removes the path when it names the kept file as it was; else leaves it and tells how it
  // stands. errno is set when the removal itself failed (kAsItWas is then returned).
  Standing Remove(int& error, const struct stat* there = nullptr) const;
  const std::filesystem::path& host() const { return host_; }

 private:
  KeptFile(Descriptor fd, const struct stat& at_keep, std::filesystem::path host);
  Outcome TakeBackTheirs(bool foreign_programs_ran, std::string& why) const;

  Descriptor fd_;                               // none: the path named nothing
  std::shared_ptr<const struct stat> at_keep_;  // what the keep found
  std::filesystem::path host_;
  uint64_t placement_mark_;
};

}  // namespace machine

/*
 * Asks statx about a path, following a final symbolic link, and turns the answer into a comparable
 * identity and a size.
 */
#include "machine/drives/directory_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace machine {

std::optional<DirectoryFacts> LookAtDirectory(const std::filesystem::path& dir) {
  struct statx info = {};
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME, &info) !=
          0 ||
      !S_ISDIR(info.stx_mode))
    return std::nullopt;
  DirectoryFacts facts;
  facts.identity.device = (uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
  facts.identity.inode = info.stx_ino;
  // The kernel sets this bit only when it supplies a birth time; otherwise both fields keep their
  // zeros.
  if (info.stx_mask & STATX_BTIME) {
    facts.identity.born_seconds = info.stx_btime.tv_sec;
    facts.identity.born_nanoseconds = info.stx_btime.tv_nsec;
  }
  facts.size = info.stx_size;
  return facts;
}

}  // namespace machine

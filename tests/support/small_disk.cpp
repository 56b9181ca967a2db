/*
 * Mounts a size-limited tmpfs over a temporary directory and keeps the reason when that fails,
 * instead of throwing.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

SmallDisk::SmallDisk(const std::string& size) {
  const std::string options = "size=" + size + ",mode=0777";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) failure_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while files there are still open; dir_ removes the directory only
  // after this body.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace testing_support

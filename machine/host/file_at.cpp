#include "machine/host/file_at.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace machine {

std::optional<std::string> FileAt::Open(const std::filesystem::path& path) {
  fd_ = Descriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_.ok()) return "cannot be read: " + ErrorWords(errno);
  struct stat st = {};
  if (fstat(fd_.get(), &st) != 0) return "cannot be read: " + ErrorWords(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a file";
  size_ = static_cast<uint64_t>(st.st_size);
  failure_.clear();
  return std::nullopt;
}

size_t FileAt::ReadAt(uint64_t offset, std::span<uint8_t> into) {
  if (offset >= size_ || !failure_.empty()) return 0;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(into.size(), size_ - offset));
  size_t got = 0;
  while (got < wanted) {
    const ssize_t n =
        pread(fd_.get(), into.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure_ = "cannot be read: " + ErrorWords(errno);
      break;
    }
    if (n == 0) {
      failure_ = "was cut short while it was read";
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace machine

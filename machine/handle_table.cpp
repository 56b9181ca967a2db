#include "machine/handle_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace machine {

HandleTable::HandleTable(const std::array<int, 3>& std_fds) : entries_(20) {
  for (size_t i = 0; i < std_fds.size(); ++i)
    entries_[i] = Entry{std_fds[i], DeviceInfoOf(std_fds[i]), false};
}

HandleTable::~HandleTable() {
  for (auto& entry : entries_)
    if (entry && entry->owns_fd) ::close(entry->fd);
}

HandleTable::Entry* HandleTable::Find(uint16_t handle) {
  if (handle >= entries_.size() || !entries_[handle]) return nullptr;
  return &*entries_[handle];
}

uint16_t HandleTable::DeviceInfoOf(int fd) {
  using namespace device_info;
  if (isatty(fd)) return kConsoleDevice;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return kNulDevice;
    return kIsDevice | kNotEndOfFile;
  }
  // A disk file, or a pipe, which MS-DOS keeps in a file: on C:, nothing written yet.
  return kFileNotWritten | 2;
}

}  // namespace machine

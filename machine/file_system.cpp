/*
 * Turns the caller's mappings into the drive table, falling back to C: over the host's working
 * directory when there are none.
 */
#include "machine/file_system.h"

namespace machine {

FileSystem::FileSystem(const std::vector<DriveMapping>& drives,
                       const std::filesystem::path& host_cwd)
    : drives_(26) {
  if (drives.empty()) {
    drives_[2].mapped = true;
    drives_[2].host_dir = host_cwd;
    current_drive_ = 2;
    return;
  }
  for (const DriveMapping& mapping : drives) {
    // 'A' is slot 0, so 'D' lands in slot 3; a letter given twice keeps its last mapping.
    Drive& drive = drives_[static_cast<size_t>(mapping.letter - 'A')];
    drive.mapped = true;
    drive.host_dir = mapping.host_dir;
    drive.read_only = mapping.read_only;
  }
  current_drive_ = static_cast<uint8_t>(drives.front().letter - 'A');
}

}  // namespace machine

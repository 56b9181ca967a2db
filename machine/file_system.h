// The drives of the machine over host directories: each drive's current directory, DOS path
// resolution, the names that DOS programs see, and directory search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos_types.h"

namespace machine {

class FileSystem {
 public:
  FileSystem(const std::vector<DriveMapping>& drives, const std::filesystem::path& host_cwd);

  uint8_t current_drive() const { return current_drive_; }

 private:
  struct Drive {
    bool mapped = false;
    std::filesystem::path host_dir;
    bool read_only = false;
    std::string current_dir;  // below the root, '\'-separated, no leading backslash
  };
  std::vector<Drive> drives_;  // 26 entries, A: to Z:
  uint8_t current_drive_ = 2;
};

}  // namespace machine

// A small tmpfs mounted over a temporary directory, to fill a disk for real. Mounting needs
// root; a test skips when it is not possible here.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

class SmallDisk {
 public:
  // size: the mount's size option, such as "64k".
  explicit SmallDisk(const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why it could not be mounted.
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string failure_;
};

}  // namespace testing_support

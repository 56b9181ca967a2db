// The handles of the machine: the standard handles and the files and devices that programs
// open, each behind a host descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/dos_types.h"

namespace machine {

class HandleTable {
 public:
  struct Entry {
    int fd = -1;
    uint16_t device_info = 0;
    bool owns_fd = false;  // the standard handles' descriptors belong to the host process
  };

  explicit HandleTable(const std::array<int, 3>& std_fds);
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  Entry* Find(uint16_t handle);

  // The device information that 4400h gives for a host descriptor.
  static uint16_t DeviceInfoOf(int fd);

 private:
  std::vector<std::optional<Entry>> entries_;
};

}  // namespace machine

// The handles of a program: the standard handles and the files and devices that it opens,
// each behind a host descriptor, with the access and sharing mode it was opened with. A
// program that the machine starts gets a table of its own that inherits its parent's handles.
// Handles for one open file (inherited ones and the copies that 45h and 46h make) share one
// host descriptor, which closes with the last of them: a DOS handle copy shares the file
// position as a host descriptor does, so no host copy is needed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/host/descriptor.h"
#include "machine/host/host_entry.h"
#include "machine/services/dos_types.h"

namespace machine {

// Which file a descriptor reaches, for the sharing rules.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class HandleTable {
 public:
  // As many handles as a program's handle table holds under MS-DOS.
  static constexpr size_t kHandleCount = 20;
  // Standard input, output and error, then AUX and PRN.
  static constexpr size_t kStandardHandles = 5;

  struct Entry {
    int fd = -1;
    uint16_t device_info = 0;
    // Closes fd with the last handle that holds it; null for the standard handles, whose
    // descriptors belong to the host process.
    std::shared_ptr<const Descriptor> owner;
    uint8_t access = open_mode::kReadWrite;
    uint8_t sharing = open_mode::kCompatibility;
    bool console = false;              // CON: output goes to the screen
    bool standard_error = false;       // the host process's standard error, or a copy of it
    bool inherited = true;             // a program that this one starts gets the handle too
    std::optional<uint8_t> drive;      // a disk file: the drive it lies on (0 is A:)
    std::optional<FileIdentity> file;  // a disk file: which one
    // A disk file open for reading: its date and time words as the opening found them.
    std::optional<PackedDateTime> stamp;

    bool CanRead() const { return access != open_mode::kWrite; }
    bool CanWrite() const { return access != open_mode::kRead; }
  };

  explicit HandleTable(const std::array<int, 3>& std_fds);
  // The table of a program that the owner of `parent` starts: every inherited handle of the
  // parent under its number, on the parent's descriptor.
  static std::unique_ptr<HandleTable> Inherit(const HandleTable& parent);
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  Entry* Find(uint16_t handle);
  // Takes the entry under the lowest free handle; none free: nothing is taken (and the
  // descriptor closes when the entry held its last owner).
  std::optional<uint16_t> Add(Entry entry);
  // Frees the handle, closing its descriptor when it was the last to hold it; false when
  // the handle is not open.
  bool Remove(uint16_t handle);
  // 45h: a second handle for the file of an open one, under the lowest free number.
  ErrorCode Duplicate(uint16_t handle, uint16_t& copy);
  // 46h: makes `target` a second handle for the file of `handle`, closing what it was first.
  ErrorCode ForceDuplicate(uint16_t handle, uint16_t target);

  // Whether the open handles of a file let it be opened with the access and sharing mode
  // given, and whether a new handle's sharing mode lets theirs stand.
  bool SharingAllows(const FileIdentity& file, uint8_t access, uint8_t sharing) const;
  // Whether any handle is open on the file.
  bool IsOpen(const FileIdentity& file) const;
  // Whether any handle is open on a disk file.
  bool HoldsFiles() const;
  // The file's date and time changed: its handles' words from their openings are gone.
  void ForgetStamps(const FileIdentity& file);

  // The device information that 4400h gives for a host descriptor.
  static uint16_t DeviceInfoOf(int fd);

 private:
  HandleTable();

  std::vector<std::optional<Entry>> entries_;
};

}  // namespace machine

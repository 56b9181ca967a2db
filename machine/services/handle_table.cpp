/*
 * Keeps a program's handles in a fixed row of optional slots, where the index is the handle number
 * and an empty slot is a free handle. Copies and inherited handles are copies of the entry, so
 * they share its owner, and the descriptor closes when the last owner goes. The sharing checks
 * scan the same slots and compare file identities; entries without one, such as devices, never
 * match.
 */
#include "machine/services/handle_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace machine {
namespace {

bool Reads(uint8_t access) { return access != open_mode::kWrite; }
bool Writes(uint8_t access) { return access != open_mode::kRead; }

// Whether a sharing mode denies an access. Compatibility mode denies nothing: a program
// shares its files with the programs that it starts, which inherit its handles.
bool Denies(uint8_t sharing, uint8_t access) {
  // Expects the sharing field alone: a value with other bits set, such as kNotInherited, matches
  // no case and would deny nothing.
  switch (sharing) {
    case open_mode::kDenyAll:
      return true;
    case open_mode::kDenyWrite:
      return Writes(access);
    case open_mode::kDenyRead:
      return Reads(access);
    default:
      return false;
  }
}

}  // namespace

HandleTable::HandleTable(const std::array<int, 3>& std_fds) : entries_(kHandleCount) {
  for (size_t i = 0; i < std_fds.size(); ++i) {
    Entry entry;
    entry.fd = std_fds[i];
    entry.device_info = DeviceInfoOf(std_fds[i]);
    entry.standard_error = i == 2;
    // No owner is set, so removing one of these handles leaves the host's descriptor open.
    entries_[i] = entry;
  }
  // AUX and PRN: no serial line or printer stands behind them, so output goes nowhere.
  for (size_t i = std_fds.size(); i < kStandardHandles; ++i) {
    Entry entry;
    entry.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without a descriptor the slot stays empty, and Add may later hand out its number.
    if (entry.fd < 0) continue;
    entry.owner = std::make_shared<const Descriptor>(entry.fd);
    // Set by hand, because DeviceInfoOf would report /dev/null as the NUL device.
    entry.device_info = device_info::kIsDevice | device_info::kNotEndOfFile;
    entries_[i] = entry;
  }
}

HandleTable::HandleTable() : entries_(kHandleCount) {}

std::unique_ptr<HandleTable> HandleTable::Inherit(const HandleTable& parent) {
  std::unique_ptr<HandleTable> table(new HandleTable());
  for (size_t handle = 0; handle < parent.entries_.size(); ++handle) {
    const std::optional<Entry>& entry = parent.entries_[handle];
    // Copying the entry also copies its shared owner, so the descriptor stays open when either
    // table goes first.
    if (entry && entry->inherited) table->entries_[handle] = entry;
  }
  return table;
}

HandleTable::~HandleTable() {
  for (size_t handle = 0; handle < entries_.size(); ++handle) Remove(static_cast<uint16_t>(handle));
}

HandleTable::Entry* HandleTable::Find(uint16_t handle) {
  // The slots are never resized, so the pointer holds until the handle is removed or its slot is
  // given a new entry.
  if (handle >= entries_.size() || !entries_[handle]) return nullptr;
  return &*entries_[handle];
}

std::optional<uint16_t> HandleTable::Add(Entry entry) {
  const auto free = std::find(entries_.begin(), entries_.end(), std::nullopt);
  if (free == entries_.end()) return std::nullopt;
  *free = std::move(entry);
  return static_cast<uint16_t>(free - entries_.begin());
}

bool HandleTable::Remove(uint16_t handle) {
  Entry* entry = Find(handle);
  if (entry == nullptr) return false;
  entries_[handle].reset();
  return true;
}

ErrorCode HandleTable::Duplicate(uint16_t handle, uint16_t& copy) {
  const Entry* entry = Find(handle);
  if (entry == nullptr) return dos_error::kInvalidHandle;
  Entry second = *entry;
  second.inherited = true;  // as 45h makes it
  const auto added = Add(std::move(second));
  if (!added) return dos_error::kTooManyOpenFiles;
  copy = *added;
  return dos_error::kNone;
}

ErrorCode HandleTable::ForceDuplicate(uint16_t handle, uint16_t target) {
  const Entry* entry = Find(handle);
  if (entry == nullptr || target >= entries_.size()) return dos_error::kInvalidHandle;
  // Returns before the copy, so a handle forced onto itself stays open and keeps its inherited
  // flag as it was.
  if (handle == target) return dos_error::kNone;
  Entry second = *entry;
  second.inherited = true;
  // The result is ignored because a target that is not open is allowed; its slot is simply filled.
  Remove(target);
  entries_[target] = std::move(second);
  return dos_error::kNone;
}

bool HandleTable::SharingAllows(const FileIdentity& file, uint8_t access, uint8_t sharing) const {
  return std::none_of(entries_.begin(), entries_.end(), [&](const std::optional<Entry>& open) {
    // Checked both ways. With a kDenyWrite handle open, a new kWrite access fails the first test;
    // with a reader open, a new kDenyRead mode fails the second.
    return open && open->file == file &&
           (Denies(open->sharing, access) || Denies(sharing, open->access));
  });
}

bool HandleTable::IsOpen(const FileIdentity& file) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const std::optional<Entry>& open) { return open && open->file == file; });
}

void HandleTable::ForgetStamps(const FileIdentity& file) {
  for (std::optional<Entry>& open : entries_)
    if (open && open->file == file) open->stamp.reset();
}

bool HandleTable::HoldsFiles() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const std::optional<Entry>& open) { return open && open->file; });
}

uint16_t HandleTable::DeviceInfoOf(int fd) {
  using namespace device_info;
  // Asked first, since a terminal is a character device too and would otherwise get the general
  // device word below.
  if (isatty(fd)) return kConsoleDevice;
  struct stat st = {};
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    // Character device 1:3 is /dev/null on Linux.
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return kNulDevice;
    return kIsDevice | kNotEndOfFile;
  }
  // A disk file, or a pipe, which MS-DOS keeps in a file: on C:, nothing written yet.
  return kFileNotWritten | 2;
}

}  // namespace machine

// File handles of the machine: open, create, close, read, write and seek; deleting and
// renaming; a file's date and time; device information.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/drives/file_system.h"
#include "machine/host/host_entry.h"
#include "machine/host/host_file.h"
#include "machine/machine.h"
#include "machine/names/dos_stamp.h"
#include "machine/screen/teletype.h"
#include "machine/services/handle_table.h"
#include "machine/services/program_state.h"

namespace machine {
namespace {

// The highest origin that Seek accepts. It is checked before the origin is used as an index into
// kWhence, which has just the entries 0 to 2.
constexpr uint8_t kSeekFromEnd = 2;
// 3Fh and 40h move at most FFFFh bytes in one call, the most that CX counts.
constexpr size_t kMostBytesPerCall = 0xFFFF;
constexpr uint16_t kCreatableAttributes =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem | attribute::kArchive;

// Both fields are compared where they stand in the mode byte, without shifting. The bit that keeps
// a handle from being inherited is not looked at here; OpenHost reads it.
bool ValidMode(uint8_t mode) {
  const uint8_t access = mode & open_mode::kAccessMask;
  const uint8_t sharing = mode & open_mode::kSharingMask;
  return access <= open_mode::kReadWrite && sharing <= open_mode::kDenyNone;
}

// Anything but plain reading or plain writing becomes read and write, so Open has ValidMode refuse
// other access values first.
int HostOpenFlags(uint8_t access) {
  switch (access) {
    case open_mode::kRead:
      return O_RDONLY;
    case open_mode::kWrite:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

// Device and inode name the file itself, so two paths that lead to one file compare equal. stat
// follows links; a name that leads to nothing gives no identity.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& host) {
  struct stat st = {};
  if (stat(host.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace

// A failing call leaves its code for 59h.
ErrorCode Machine::Failed(ErrorCode error, uint16_t extended_error) {
  // With no extended code given, 59h reports the same code that the call returns. A sharing
  // conflict differs: the call returns kAccessDenied, while 59h tells kSharingViolation.
  extended_error_ = extended_error != 0 ? extended_error : error;
  return error;
}

ErrorCode Machine::OpenDevice(Device device, uint8_t access, uint16_t& handle) {
  HandleTable::Entry entry;
  entry.access = access;
  if (device == Device::kNul) {
    // The null device is opened once, at its first use, and for both directions, because handles
    // of any access share this one descriptor. nul_ keeps its own reference, so closing the last
    // such handle does not end it.
    if (!nul_) {
      const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fd < 0) return Failed(DosErrorOf(errno));
      nul_ = std::make_shared<const Descriptor>(fd);
    }
    entry.fd = nul_->get();
    entry.owner = nul_;
    entry.device_info = device_info::kNulDevice;
  } else {
    // The entry gets no owner, since the descriptor comes from the configuration and must outlive
    // the handle. Write does not use it for a console entry: it sends the bytes to the screen.
    entry.fd = config_.std_fds[0];  // the keyboard
    entry.console = true;
    entry.device_info = device_info::kConsoleDevice;
  }
  const auto added = Handles().Add(entry);
  if (!added) return Failed(dos_error::kTooManyOpenFiles);
  handle = *added;
  return dos_error::kNone;
}

// Open passes no extra flags and Create passes O_CREAT with O_TRUNC or O_EXCL, and that decides
// the path taken here. The sharing check comes before an open that could change the disk and after
// any other, where the identity of the opened file is known for certain.
ErrorCode Machine::OpenHost(const Resolution& file, uint8_t mode, int extra_flags,
                            uint32_t permissions, uint16_t& handle) {
  const uint8_t access = mode & open_mode::kAccessMask;
  const uint8_t sharing = mode & open_mode::kSharingMask;
  // Without an open file, no handle's sharing mode can stand in the way.
  const bool files_open = std::any_of(programs_.begin(), programs_.end(), [](const auto& program) {
    return program->handles->HoldsFiles();
  });
  // An open that changes the file is refused before it; any other is judged by what opened.
  const bool before = files_open && extra_flags != 0;
  // O_TRUNC would have emptied the file before a later check could refuse it. A name that does not
  // exist yet has no identity, and no check is needed for it.
  const auto existing = before ? IdentityOf(file.host) : std::nullopt;
  if (existing && !SharingAllows(*existing, access, sharing))
    return Failed(dos_error::kAccessDenied, dos_error::kSharingViolation);
  int fd = -1;
  struct stat opened = {};
  std::optional<PackedDateTime> looked_stamp;
  // Taking over the descriptor of the resolution avoids a second lookup of the name, which could
  // find another file by then. After Release this method has to close the descriptor or give it to
  // the entry.
  if (file.opened && file.opened->fd.ok() && extra_flags == 0) {
    // Opened as asked where the resolution looked at it.
    fd = file.opened->fd.Release();
    opened = file.opened->st;
    looked_stamp = file.opened->stamp;
  } else {
    // Non-blocking, so that a pipe or a device that came in place of the file is refused
    // rather than waited on.
    int flags = HostOpenFlags(access) | extra_flags | O_CLOEXEC | O_NONBLOCK;
    fd = ::open(file.host.c_str(), flags, permissions);
    // The entry still records the access that was asked for, so a later Write passes CanWrite and
    // gets as far as the critical error. A creation is not tried again, as a read-only open cannot
    // make the file.
    if (fd < 0 && errno == EROFS && access != open_mode::kRead && !(extra_flags & O_CREAT)) {
      // A write-protected disk opens; its writes meet the critical error.
      flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
      fd = ::open(file.host.c_str(), flags);
    }
    if (fd < 0) {
      // errno is copied at once, because any library call made while the error is sorted out may
      // change it.
      const int host_error = errno;
      if (host_error == EROFS)
        return CriticalFailure({critical_code::kWriteProtected, true, true, file.drive});
      if (IsNoRoom(host_error)) return Failed(dos_error::kAccessDenied, dos_error::kCannotMake);
      if (host_error == ENXIO) return Failed(dos_error::kAccessDenied);  // a pipe, no reader
      return Failed(DosErrorOf(host_error));
    }
    // Only a plain file stays open, and O_NONBLOCK changes nothing of its reads and writes.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Failed(dos_error::kAccessDenied);
    }
  }
  const FileIdentity identity{opened.st_dev, opened.st_ino};
  // This judges the file that was really opened, by the identity from its own descriptor, so a
  // name that changed hands in the meantime cannot mislead the check.
  if (files_open && !before && !SharingAllows(identity, access, sharing)) {
    ::close(fd);
    return Failed(dos_error::kAccessDenied, dos_error::kSharingViolation);
  }
  HandleTable::Entry entry;
  entry.fd = fd;
  // From here on the Descriptor owns fd, so the return for a full handle table does not close it
  // by hand.
  entry.owner = std::make_shared<const Descriptor>(fd);
  entry.access = access;
  entry.sharing = sharing;
  entry.inherited = (mode & open_mode::kNotInherited) == 0;
  entry.drive = file.drive;
  entry.file = identity;
  // As MS-DOS keeps it with the open file: nothing written through a handle for reading.
  if (access == open_mode::kRead) entry.stamp = looked_stamp ? *looked_stamp : DosStampOf(opened);
  // The low bits carry the drive number. The "not written" bit stays set until the first Write
  // that passes the drive checks.
  entry.device_info = device_info::kFileNotWritten | (file.drive & device_info::kDriveMask);
  const auto added = Handles().Add(entry);
  if (!added) return Failed(dos_error::kTooManyOpenFiles);
  handle = *added;
  return dos_error::kNone;
}

ErrorCode Machine::Create(const char* path, uint16_t attributes, uint16_t& handle) {
  if (attributes & ~kCreatableAttributes) return Failed(dos_error::kAccessDenied);
  const Resolution file = file_system_->ResolveNew(path);
  if (file.critical) return CriticalFailure(*file.critical);
  if (!file.ok()) return Failed(file.error);
  if (file.device != Device::kNone) return OpenDevice(file.device, open_mode::kReadWrite, handle);
  // An existing entry is emptied only if it is a plain, writable file inside the drive. stat
  // follows a link, so the target is what gets judged.
  if (file.exists) {
    struct stat st = {};
    if (file.is_directory || file.outside_drive || stat(file.host.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || IsReadOnly(st))
      return Failed(dos_error::kAccessDenied);
  }
  // Asked before OpenHost, since the open itself already creates or empties the file.
  if (auto critical = file_system_->CheckWritable(file.drive)) return CriticalFailure(*critical);
  // The host applies these permissions only to a file it makes now; an existing file keeps its
  // own. Even with 0444 the new handle can write, because the mode counts for later opens.
  const uint32_t permissions = (attributes & attribute::kReadOnly) ? 0444 : 0666;
  // A new name never takes a host file that came meanwhile, or that shows under another name.
  const int creation = O_CREAT | (file.exists ? O_TRUNC : O_EXCL);
  return OpenHost(file, open_mode::kReadWrite, creation, permissions, handle);
}

ErrorCode Machine::Open(const char* path, uint8_t mode, uint16_t& handle) {
  if (!ValidMode(mode)) return Failed(dos_error::kInvalidAccess);
  const uint8_t access = mode & open_mode::kAccessMask;
  // The resolution gets the same host flags that OpenHost would use, so a descriptor it opens on
  // the way can serve as the handle's own.
  const Resolution file = file_system_->ResolveOpening(path, HostOpenFlags(access));
  if (file.critical) return CriticalFailure(*file.critical);
  if (!file.ok()) return Failed(file.error);
  if (file.device != Device::kNone) return OpenDevice(file.device, access, handle);
  if (file.is_directory || file.outside_drive) return Failed(dos_error::kAccessDenied);
  // Only a plain file opens: a pipe, a socket or a device in a directory is no file of DOS.
  // What the resolution looked at is what opens, or OpenHost refuses it.
  if (!file.plain_file) return Failed(dos_error::kAccessDenied);
  if (access != open_mode::kRead && file.read_only) return Failed(dos_error::kAccessDenied);
  return OpenHost(file, mode, 0, 0, handle);
}

ErrorCode Machine::Close(uint16_t handle) {
  return Handles().Remove(handle) ? dos_error::kNone : Failed(dos_error::kInvalidHandle);
}

// The table reports its error without recording it, so a failure goes through Failed to reach 59h.
// ForceDuplicate does the same.
ErrorCode Machine::Duplicate(uint16_t handle, uint16_t& copy) {
  const ErrorCode error = Handles().Duplicate(handle, copy);
  return error == dos_error::kNone ? error : Failed(error);
}

ErrorCode Machine::ForceDuplicate(uint16_t handle, uint16_t target) {
  const ErrorCode error = Handles().ForceDuplicate(handle, target);
  return error == dos_error::kNone ? error : Failed(error);
}

// Asks the handle tables of all programs, not just the running one, because a parent's open files
// stay open while its child runs. A single refusal is enough.
bool Machine::SharingAllows(const FileIdentity& file, uint8_t access, uint8_t sharing) const {
  return std::all_of(programs_.begin(), programs_.end(), [&](const auto& program) {
    return program->handles->SharingAllows(file, access, sharing);
  });
}

bool Machine::IsOpen(const FileIdentity& file) const {
  return std::any_of(programs_.begin(), programs_.end(),
                     [&](const auto& program) { return program->handles->IsOpen(file); });
}

// One host read answers the call, so fewer bytes than asked for may come back, and a count of 0
// with no error means the end of the file. On failure count is left untouched.
ErrorCode Machine::Read(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count) {
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  if (!entry->CanRead()) return Failed(dos_error::kAccessDenied);
  // Keeps the result within 16 bits; a read of 65536 bytes would otherwise come back as a count of
  // 0.
  buffer = buffer.first(std::min(buffer.size(), kMostBytesPerCall));
  ssize_t got;
  do {
    got = ::read(entry->fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Failed(dos_error::kAccessDenied);
  count = static_cast<uint16_t>(got);
  return dos_error::kNone;
}

// CriticalFailure may leave by an exception instead of returning. Only then is the handle removed;
// if it returns, the file stays open and its answer becomes the result of Write.
ErrorCode Machine::WriteCritical(uint16_t handle, const CriticalError& error) {
  // The program's handler does not come back: the file it was writing is closed on the way.
  try {
    return CriticalFailure(error);
  } catch (...) {
    Handles().Remove(handle);
    throw;
  }
}

// Bytes go one of two ways: a console entry feeds the machine's screen, and everything else is
// written to the host descriptor. Files first pass the drive checks, and a terminal reached by
// descriptor is announced to the screen beforehand.
ErrorCode Machine::Write(uint16_t handle, std::span<const uint8_t> bytes, uint16_t& count) {
  if (handle == 1) ShowStartLines();
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  // Set once the handle is known to be valid, so that each failure after this point reports that
  // nothing was written.
  count = 0;
  if (!entry->CanWrite()) return Failed(dos_error::kAccessDenied);
  bytes = bytes.first(std::min(bytes.size(), kMostBytesPerCall));
  if (entry->console) {
    for (uint8_t ch : bytes) Teletype(Screen(), ch);
    count = static_cast<uint16_t>(bytes.size());
    return dos_error::kNone;
  }
  constexpr uint16_t kTerminal = device_info::kIsDevice | device_info::kConsoleOutput;
  // Both bits must be set, so a device that is not console output, such as NUL, does not count.
  // The screen has to hear of the bytes before they go out past it.
  if ((entry->device_info & kTerminal) == kTerminal) {
    Screen().BeforeOutputPast(entry->fd, bytes);
    wrote_past_screen_ = true;
  }
  if (entry->drive) {
    // Readiness comes first: a drive that is not ready is reported as such, and write protection
    // is asked about only when it is.
    auto critical = file_system_->CheckReady(*entry->drive);
    if (!critical) critical = file_system_->CheckWritable(*entry->drive);
    if (critical) return WriteCritical(handle, *critical);
    entry->device_info &= static_cast<uint16_t>(~device_info::kFileNotWritten);
    if (bytes.empty()) {
      // Writing nothing sets the file's length to the position.
      const off_t position = ::lseek(entry->fd, 0, SEEK_CUR);
      if (position < 0 || ::ftruncate(entry->fd, position) != 0)
        return Failed(dos_error::kAccessDenied);
      return dos_error::kNone;
    }
  }
  // The host may take a part at a time, so the loop goes on until all is written or an error stops
  // it. If 600 of 1000 bytes went before the disk filled up, the call succeeds with a count of
  // 600. With no room from the start it succeeds with 0.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(entry->fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    const int host_error = errno;
    if (put < 0 && host_error == EROFS && entry->drive)
      return WriteCritical(handle, {critical_code::kWriteProtected, true, true, *entry->drive});
    // A full disk is no failure of the call: the count tells how much went.
    if (done == 0 && !(put < 0 && IsNoRoom(host_error))) return Failed(dos_error::kAccessDenied);
    break;
  }
  if (entry->standard_error) standard_error_bytes_ += done;
  count = static_cast<uint16_t>(done);
  return dos_error::kNone;
}

// lstat and unlink both act on the name itself, so deleting a link leaves its target alone. For a
// link that leads out of the drive, the read-only and open-file checks are therefore skipped.
ErrorCode Machine::Delete(const char* path) {
  const Resolution file = file_system_->Resolve(path);
  if (file.critical) return CriticalFailure(*file.critical);
  if (!file.ok()) return Failed(file.error);
  if (file.device != Device::kNone || file.is_directory) return Failed(dos_error::kAccessDenied);
  struct stat st = {};
  if (lstat(file.host.c_str(), &st) != 0) return Failed(DosErrorOf(errno));
  if (!file.outside_drive) {
    if (IsReadOnly(st)) return Failed(dos_error::kAccessDenied);
    const auto identity = IdentityOf(file.host);
    if (identity && IsOpen(*identity))
      return Failed(dos_error::kAccessDenied, dos_error::kSharingViolation);
  }
  if (auto critical = file_system_->CheckWritable(file.drive)) return CriticalFailure(*critical);
  if (::unlink(file.host.c_str()) == 0) return dos_error::kNone;
  if (errno == EROFS)
    return CriticalFailure({critical_code::kWriteProtected, true, true, file.drive});
  return Failed(DosErrorOf(errno));
}

// The offset is signed: -10 from the end of a 100-byte file gives 90. A target before the start of
// the file makes lseek fail, and position is then left unset. A device has no position and always
// reports 0.
ErrorCode Machine::Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  if (origin > kSeekFromEnd) return Failed(dos_error::kInvalidFunction);
  if (entry->device_info & device_info::kIsDevice) {
    position = 0;
    return dos_error::kNone;
  }
  constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = ::lseek(entry->fd, offset, kWhence[origin]);
  if (at < 0) return Failed(dos_error::kInvalidFunction);
  position = static_cast<uint32_t>(at);
  return dos_error::kNone;
}

ErrorCode Machine::GetDeviceInfo(uint16_t handle, uint16_t& info) {
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  info = entry->device_info;
  return dos_error::kNone;
}

ErrorCode Machine::SetDeviceInfo(uint16_t handle, uint16_t info) {
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  // Only a device has a mode to set, and of its bits only raw mode may change.
  if (!(entry->device_info & device_info::kIsDevice) || (info & 0xFF00) != 0)
    return Failed(dos_error::kInvalidFunction);
  // Clears the stored raw bit and takes the caller's; every other stored bit stays as it was,
  // whatever info holds.
  entry->device_info = static_cast<uint16_t>((entry->device_info & ~device_info::kRawMode) |
                                             (info & device_info::kRawMode));
  return dos_error::kNone;
}

// All checks come before the one step that changes the disk. Both paths are resolved first,
// because the drive, the device and the directory rules compare the two.
ErrorCode Machine::Rename(const char* old_path, const char* new_path) {
  const Resolution from = file_system_->Resolve(old_path);
  if (from.critical) return CriticalFailure(*from.critical);
  if (!from.ok()) return Failed(from.error);
  const Resolution to = file_system_->ResolveNew(new_path);
  if (to.critical) return CriticalFailure(*to.critical);
  if (!to.ok()) return Failed(to.error);
  if (from.device != Device::kNone || to.device != Device::kNone)
    return Failed(dos_error::kAccessDenied);
  if (from.drive != to.drive) return Failed(dos_error::kNotSameDevice);
  if (to.exists) return Failed(dos_error::kAccessDenied);  // never replaces an entry
  // A directory takes a new name in its own directory only, and not while it is the current
  // directory of a drive.
  if (from.is_directory && (from.host.parent_path() != to.host.parent_path() ||
                            file_system_->IsCurrentDirectory(from.host)))
    return Failed(dos_error::kAccessDenied);
  // Covers open handles of every program, since a file must not lose its name while one of them
  // holds it.
  const auto identity = IdentityOf(from.host);
  if (identity && IsOpen(*identity))
    return Failed(dos_error::kAccessDenied, dos_error::kSharingViolation);
  if (auto critical = file_system_->CheckWritable(from.drive)) return CriticalFailure(*critical);
  // The name was free when it was resolved, but a host program could have taken it since.
  // RENAME_NOREPLACE makes the host refuse in that case instead of overwriting.
  if (::renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) == 0)
    return dos_error::kNone;
  if (errno == EROFS)
    return CriticalFailure({critical_code::kWriteProtected, true, true, from.drive});
  return Failed(DosErrorOf(errno));
}

ErrorCode Machine::GetFileDateTime(uint16_t handle, uint16_t& date, uint16_t& time) {
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  struct stat st = {};
  // The stamp kept with the handle wins, then the file's present one. A device, or a file that
  // cannot be looked at, gets the current time.
  const PackedDateTime stamp = entry->stamp ? *entry->stamp
                               : entry->drive && fstat(entry->fd, &st) == 0
                                   ? DosStampOf(st)
                                   : PackHostTime(std::time(nullptr));
  date = stamp.date;
  time = stamp.time;
  return dos_error::kNone;
}

ErrorCode Machine::SetFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
  HandleTable::Entry* entry = Handles().Find(handle);
  if (entry == nullptr) return Failed(dos_error::kInvalidHandle);
  if (!entry->drive) return dos_error::kNone;  // a device keeps no date
  if (auto critical = file_system_->CheckWritable(*entry->drive)) return CriticalFailure(*critical);
  const int failed =
      entry->file ? DateOpenFile(entry->fd, entry->file->device, entry->file->inode, date, time)
                  : SetDosStamp(entry->fd, date, time);
  if (failed != 0) return Failed(dos_error::kAccessDenied);
  // Handles opened for reading keep the stamp from their opening. It is dropped in all programs,
  // so that GetFileDateTime then reads the new date from the file.
  if (entry->file)
    for (const auto& program : programs_) program->handles->ForgetStamps(*entry->file);
  return dos_error::kNone;
}

}  // namespace machine

/*
 * Turns the names an archive holds into host names and writes one member at a time through
 * descriptors relative to the target directory. Begin opens the directories and creates the file,
 * Write appends and keeps the CRC and byte count, and End dates, closes and lists the member. A
 * failure goes through Fail into the problem list, and Discard then removes the partial file. The
 * open descriptors are the state that tells whether a member is in progress, with -1 for none.
 */
#include "tools/archivers/member_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "machine/host/host_entry.h"
#include "machine/host/host_file.h"
#include "machine/host/plain_file.h"
#include "machine/names/dos_name.h"
#include "machine/names/dos_stamp.h"

namespace tools {
namespace {

// Both slashes separate, and empty parts are kept: "A//B\C" gives "A", "", "B", "C". There is at
// least one part even for an empty path, so back() on the result is valid.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : path) {
    if (ch == '/' || ch == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(ch);
    }
  }
  parts.push_back(part);
  return parts;
}

bool LeadsOut(const std::string& part) {
  return part.empty() || part == "." || part == ".." || (part.size() == 2 && part[1] == ':');
}

}  // namespace

std::string HostNameOf(std::string_view archived) {
  std::string upper = machine::UpperCase(archived);
  if (machine::IsShortName(upper) && !machine::IsDeviceName(upper)) return upper;
  return std::string(archived);
}

std::vector<std::string> SafeDirectoryComponents(std::string_view directory) {
  std::vector<std::string> kept;
  for (std::string& part : SplitPath(directory))
    if (!LeadsOut(part)) kept.push_back(HostNameOf(part));
  return kept;
}

std::string SafeFileName(std::string_view name) {
  std::string last = SplitPath(name).back();
  // The drive designator goes before the LeadsOut test, so that "C:A.TXT" gives "A.TXT" while
  // "C:.." becomes ".." and is refused.
  if (last.size() >= 2 && last[1] == ':') last.erase(0, 2);
  return LeadsOut(last) ? std::string() : HostNameOf(last);
}

MemberWriter::MemberWriter(const std::filesystem::path& target)
    : target_fd_(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (target_fd_ < 0) problems_.push_back(target.string() + ": " + machine::ErrorWords(errno));
}

// A member begun but not ended is removed here. This has to come before the target is closed,
// because the file may lie directly in it and is unlinked relative to that descriptor.
MemberWriter::~MemberWriter() {
  Discard();
  if (target_fd_ >= 0) close(target_fd_);
}

// Goes down one component at a time because O_NOFOLLOW guards only the last component of a path.
// With no components the result is target_fd_ itself, so callers release it through
// CloseDirectory, not close.
int MemberWriter::OpenDirectory(const std::vector<std::string>& components,
                                const std::string& member) {
  int fd = target_fd_;
  for (const std::string& component : components) {
    // EEXIST is accepted whatever is there; the openat below then refuses anything but a real
    // directory.
    if (mkdirat(fd, component.c_str(), 0755) != 0 && errno != EEXIST) {
      Fail(member, "cannot make directory " + component + ": " + machine::ErrorWords(errno));
      CloseDirectory(fd);
      return -1;
    }
    const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    CloseDirectory(fd);
    if (next < 0) {
      Fail(member, "cannot enter directory " + component + ": " + machine::ErrorWords(errno));
      return -1;
    }
    fd = next;
  }
  return fd;
}

bool MemberWriter::Directory(const archive::MemberInfo& info) {
  if (target_fd_ < 0) return false;
  std::vector<std::string> components = SafeDirectoryComponents(info.directory);
  const std::string name = SafeFileName(info.name);
  if (!name.empty()) components.push_back(name);
  const int fd = OpenDirectory(components, info.name);
  if (fd < 0) return true;
  // The directory's date, which a ZIP keeps for a directory that stays empty; a directory
  // that cannot take it is still a directory.
  int opened = fd;
  machine::SetDosStamp(opened, info.dos_date, info.dos_time);
  CloseDirectory(opened);
  return true;
}

bool MemberWriter::Begin(const archive::MemberInfo& info) {
  // Drops a member left open by an earlier Begin without End, while file_name_ still holds its
  // name.
  Discard();
  failed_ = false;
  written_ = 0;
  limit_ = info.original_size;
  dos_date_ = info.dos_date;
  dos_time_ = info.dos_time;
  shown_name_ = info.directory.empty() ? info.name : info.directory + "/" + info.name;
  file_name_ = SafeFileName(info.name);
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  if (target_fd_ < 0) return false;
  if (file_name_.empty()) {
    Fail(shown_name_, "the member has no usable file name");
    return false;
  }
  const std::vector<std::string> components = SafeDirectoryComponents(info.directory);
  written_name_.clear();
  for (const std::string& component : components) written_name_ += component + "/";
  written_name_ += file_name_;
  dir_fd_ = OpenDirectory(components, shown_name_);
  if (dir_fd_ < 0) return false;
  // O_EXCL makes an existing file or link an error, so a later Discard can unlink only a file that
  // this writer created.
  file_fd_ = openat(dir_fd_, file_name_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file_fd_ < 0) {
    Fail(shown_name_, errno == EEXIST ? "a file of that name is already in the directory"
                                      : "cannot create: " + machine::ErrorWords(errno));
    CloseDirectory(dir_fd_);
    return false;
  }
  return true;
}

void MemberWriter::Write(std::span<const uint8_t> bytes) {
  if (file_fd_ < 0 || failed_) return;
  // written_ never exceeds limit_, so the subtraction cannot wrap. With a limit of 10 and 8
  // written, a chunk of 3 is refused whole and the member is discarded.
  if (bytes.size() > limit_ - written_) {
    Fail(shown_name_, "more data than the archive states");
    Discard();
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(file_fd_, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again, and a short one continues from done.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fail(shown_name_, "cannot write: " + machine::ErrorWords(errno));
      Discard();
      return;
    }
    done += static_cast<size_t>(put);
  }
  crc_ = static_cast<uint32_t>(crc32(crc_, bytes.data(), static_cast<uInt>(bytes.size())));
  written_ += bytes.size();
}

// A member that Write discarded has no descriptor any more, so End leaves it out of the written
// list; its problem is already recorded.
void MemberWriter::End(bool ok, std::string_view /*reason*/) {
  if (file_fd_ < 0) return;
  if (!ok || failed_) {
    Discard();  // the reader reports why the member failed
    return;
  }
  // Set after the last write, which would otherwise move the modification time again.
  if (const int error = machine::DateNewFile(file_fd_, dos_date_, dos_time_)) {
    Fail(shown_name_, "cannot set its date and time: " + machine::ErrorWords(error));
    Discard();
    return;
  }
  if (close(file_fd_) != 0) {
    Fail(shown_name_, "cannot write: " + machine::ErrorWords(errno));
    // Forgotten by hand instead of through Discard, which would close the same descriptor a second
    // time.
    file_fd_ = -1;
    unlinkat(dir_fd_, file_name_.c_str(), 0);
    CloseDirectory(dir_fd_);
    return;
  }
  file_fd_ = -1;
  CloseDirectory(dir_fd_);
  written_members_.push_back(ZipEntry{written_name_, crc_, written_});
}

void MemberWriter::Fail(const std::string& member, const std::string& why) {
  failed_ = true;
  problems_.push_back(member + ": " + why);
}

// Does nothing when no member is open, so it may be called repeatedly. The unlink needs dir_fd_,
// which is therefore closed last.
void MemberWriter::Discard() {
  if (file_fd_ >= 0) {
    close(file_fd_);
    file_fd_ = -1;
    unlinkat(dir_fd_, file_name_.c_str(), 0);
  }
  if (dir_fd_ >= 0) CloseDirectory(dir_fd_);
}

void MemberWriter::CloseDirectory(int& fd) {
  if (fd >= 0 && fd != target_fd_) close(fd);
  fd = -1;
}

}  // namespace tools

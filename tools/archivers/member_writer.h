// Writes the members that an archive reader delivers into a target directory, and only
// there, under the archive's names for them: whatever names the archive holds, nothing is
// written outside it, no link is followed, no file is replaced, and no member grows past
// its stated size. Every member that cannot be written is a problem naming it and why.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive/member.h"
#include "tools/archivers/zip_directory.h"

namespace tools {

class MemberWriter : public archive::MemberSink {
 public:
  // The target directory must exist.
  explicit MemberWriter(const std::filesystem::path& target);
  ~MemberWriter() override;
  MemberWriter(const MemberWriter&) = delete;
  MemberWriter& operator=(const MemberWriter&) = delete;

  bool Directory(const archive::MemberInfo& info) override;
  bool Begin(const archive::MemberInfo& info) override;
  void Write(std::span<const uint8_t> bytes) override;
  void End(bool ok, std::string_view reason) override;

  // Problems of the writing side ("NAME: why"); empty when every member was written whole.
  const std::vector<std::string>& problems() const { return problems_; }
  // Each member written whole, under its name below the target ("SUB/A.TXT"), with its size
  // and the CRC-32 of the bytes written.
  const std::vector<ZipEntry>& written() const { return written_members_; }

 private:
  // Opens (making them as needed) the directories below the target; -1 and a problem when
  // that is not possible.
  int OpenDirectory(const std::vector<std::string>& components, const std::string& member);
  void Fail(const std::string& member, const std::string& why);
  void Discard();
  // Closes a directory that OpenDirectory gave, unless it is the target's.
  void CloseDirectory(int& fd);

  int target_fd_;
  // The member being written.
  int dir_fd_ = -1;
  int file_fd_ = -1;
  std::string file_name_;
  std::string shown_name_;
  std::string written_name_;
  uint32_t crc_ = 0;
  uint64_t written_ = 0;
  uint64_t limit_ = 0;
  uint16_t dos_date_ = 0;
  uint16_t dos_time_ = 0;
  bool failed_ = false;
  std::vector<std::string> problems_;
  std::vector<ZipEntry> written_members_;
};

// The host name for a name that an archive holds, as a DOS program would create it: a name
// that is a valid 8.3 name when raised to upper case (and no device) in upper case, any
// other (long, with blanks, a dot file) as the archive holds it.
std::string HostNameOf(std::string_view archived);
// The parts of a directory that an archive names, without the ones that would lead out of
// the target (empty, ".", "..", drive designators, and the root), as host names.
std::vector<std::string> SafeDirectoryComponents(std::string_view directory);
// The plain file name of a member whose name may carry a path, as a host name; empty when
// nothing is left.
std::string SafeFileName(std::string_view name);

}  // namespace tools

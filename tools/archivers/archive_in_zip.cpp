/*
 * Decodes an archive through the reader it is given and looks for each decoded member among a
 * ZIP's entries. The reader passes the bytes to a sink that keeps a running CRC-32 and size per
 * member, not the contents. The finished list goes to MembersMissingFromZip, which a caller that
 * already has the digests can use directly. The first problem met ends the check.
 */
#include "tools/archivers/archive_in_zip.h"

#include <zlib.h>

#include <cstdio>
#include <map>

#include "machine/names/dos_name.h"
#include "tools/archivers/member_writer.h"

namespace tools {
namespace {

// The name that a member's file gets in the work directory, and so in the ZIP.
std::string ConvertedName(const archive::MemberInfo& info) {
  std::string name;
  // Components are joined with the ZIP format's forward slash: SRC and LIB with the file A.C give
  // SRC/LIB/A.C.
  for (const std::string& part : SafeDirectoryComponents(info.directory)) name += part + "/";
  return name + SafeFileName(info.name);
}

// The CRC-32 and size of every member as it decodes.
class MemberDigests : public archive::MemberSink {
 public:
  bool Directory(const archive::MemberInfo& /*info*/) override { return true; }
  bool Begin(const archive::MemberInfo& info) override {
    current_ = ZipEntry{ConvertedName(info), static_cast<uint32_t>(crc32(0, nullptr, 0)), 0};
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    // The CRC goes on from the value so far, so a member that arrives in several pieces gets the
    // same CRC-32 as in one.
    current_.crc32 =
        static_cast<uint32_t>(crc32(current_.crc32, bytes.data(), static_cast<uInt>(bytes.size())));
    current_.size += bytes.size();
  }
  void End(bool ok, std::string_view /*reason*/) override {
    if (ok) members_.push_back(current_);
  }
  const std::vector<ZipEntry>& members() const { return members_; }

 private:
  ZipEntry current_;
  std::vector<ZipEntry> members_;
};

std::string Described(const ZipEntry& member) {
  // Eight hex digits and the terminating zero; %08X pads, so 0x1A2B prints as 00001A2B.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(member.crc32));
  return member.name + " (" + std::to_string(member.size) + " bytes, CRC-32 " + crc + ")";
}

}  // namespace

std::optional<std::string> ArchiveMissingFromZip(ArchiveReader reader, archive::ByteSource& archive,
                                                 const std::string& archive_name,
                                                 const std::vector<ZipEntry>& zip_entries,
                                                 const std::string& zip_name) {
  MemberDigests digests;
  const archive::ReadResult result = reader(archive, digests);
  // A failed host read can also make the archive look damaged to the reader, so the read failure
  // is asked for first and names the real cause.
  if (const std::string failure = archive.failure(); !failure.empty())
    return archive_name + " " + failure;
  if (!result.ok)
    return archive_name + " cannot be read: " +
           (result.problems.empty() ? "it is damaged" : result.problems.front());
  return MembersMissingFromZip(digests.members(), zip_entries, zip_name);
}

std::optional<std::string> MembersMissingFromZip(const std::vector<ZipEntry>& members,
                                                 const std::vector<ZipEntry>& zip_entries,
                                                 const std::string& zip_name) {
  // A multimap, because names that differ only in case, such as a.txt and A.TXT, share one key. It
  // points into zip_entries, which must outlive it.
  std::multimap<std::string, const ZipEntry*> held;
  for (const ZipEntry& entry : zip_entries) held.emplace(machine::UpperCase(entry.name), &entry);
  for (const ZipEntry& member : members) {
    auto [from, to] = held.equal_range(machine::UpperCase(member.name));
    bool found = false;
    // One entry with the same size and CRC-32 is enough, and it is not used up: two identical
    // members can both match it.
    for (auto it = from; it != to && !found; ++it)
      found = it->second->size == member.size && it->second->crc32 == member.crc32;
    if (!found) return zip_name + " lacks its member " + Described(member);
  }
  return std::nullopt;
}

}  // namespace tools

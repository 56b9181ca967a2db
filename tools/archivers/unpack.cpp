#include "tools/archivers/unpack.h"

#include "tools/archivers/archive_file.h"
#include "tools/archivers/member_writer.h"
#include "tools/archivers/unpack_record.h"
#include "tools/program_output.h"

namespace tools {

int Unpack(const char* tool, ArchiveReader reader, const std::string& shown,
           const std::filesystem::path& archive_path, machine::OpenedEntry* opened,
           const std::filesystem::path& target) {
  ArchiveFile archive;
  if (const auto problem = archive.Open(archive_path, opened)) {
    ErrorLine(std::string(tool) + ": " + shown + " " + *problem);
    return 1;
  }
  MemberWriter writer(target);
  const archive::ReadResult result = reader(archive, writer);
  for (const std::string& problem : result.problems)
    ErrorLine(std::string(tool) + ": " + shown + ": " + problem);
  for (const std::string& problem : writer.problems())
    ErrorLine(std::string(tool) + ": " + shown + ": " + problem);
  // A read that failed halfway shows in the members it cut short, and here.
  const std::string failure = archive.failure();
  if (!failure.empty()) ErrorLine(std::string(tool) + ": " + shown + " " + failure);
  const bool whole = result.ok && writer.problems().empty() && failure.empty();
  // For CHKZIP: a file that changed while it was read has no identity to be trusted by.
  const auto now = archive.now();
  if (now && *now == archive.opened())
    LeaveUnpackRecord(UnpackRecord{archive.opened(), reader, whole, writer.written()});
  return whole ? 0 : 1;
}

}  // namespace tools

#include "tools/archivers/unpack.h"

#include <vector>

#include "machine/plain_file.h"
#include "tools/archivers/member_writer.h"
#include "tools/program_output.h"

namespace tools {

int Unpack(const char* tool, ArchiveReader reader, const std::string& shown,
           const std::filesystem::path& archive_path, const std::filesystem::path& target) {
  std::vector<uint8_t> bytes;
  if (const auto problem = machine::ReadPlainFile(archive_path, bytes)) {
    ErrorLine(std::string(tool) + ": " + shown + " " + *problem);
    return 1;
  }
  MemberWriter writer(target);
  const archive::ReadResult result = reader(bytes, writer);
  for (const std::string& problem : result.problems)
    ErrorLine(std::string(tool) + ": " + shown + ": " + problem);
  for (const std::string& problem : writer.problems())
    ErrorLine(std::string(tool) + ": " + shown + ": " + problem);
  return result.ok && writer.problems().empty() ? 0 : 1;
}

}  // namespace tools

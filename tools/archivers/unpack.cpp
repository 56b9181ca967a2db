#include "tools/archivers/unpack.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "tools/archivers/member_writer.h"
#include "tools/program_output.h"

namespace tools {

int Unpack(const char* tool, ArchiveReader reader, const std::filesystem::path& archive_path,
           const std::filesystem::path& target) {
  const std::string shown = archive_path.filename().string();
  std::ifstream in(archive_path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)) : 0);
  in.seekg(0);
  if (!in ||
      !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    ErrorLine(std::string(tool) + ": " + shown + ": cannot be read");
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

#include "tools/archivers/unpack.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "tools/archivers/member_writer.h"

namespace tools {

int Unpack(const char* tool, ArchiveReader reader, const std::filesystem::path& archive_path,
           const std::filesystem::path& target) {
  const std::string shown = archive_path.filename().string();
  std::ifstream in(archive_path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)) : 0);
  in.seekg(0);
  if (!in ||
      !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "%s: %s: cannot be read\n", tool, shown.c_str());
    return 1;
  }
  MemberWriter writer(target);
  const archive::ReadResult result = reader(bytes, writer);
  for (const std::string& problem : result.problems)
    std::fprintf(stderr, "%s: %s: %s\n", tool, shown.c_str(), problem.c_str());
  for (const std::string& problem : writer.problems())
    std::fprintf(stderr, "%s: %s: %s\n", tool, shown.c_str(), problem.c_str());
  return result.ok && writer.problems().empty() ? 0 : 1;
}

}  // namespace tools

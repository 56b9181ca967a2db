#include "tools/archivers/unpack.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/archivers/member_writer.h"

namespace tools {

int Unpack(const char* tool, ArchiveReader reader, const std::filesystem::path& archive_path,
           const std::filesystem::path& target) {
  const std::string shown = archive_path.filename().string();
  std::ifstream in(archive_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: %s: cannot be read\n", tool, shown.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  MemberWriter writer(target);
  const archive::ReadResult result = reader(bytes, writer);
  for (const std::string& problem : result.problems)
    std::fprintf(stderr, "%s: %s: %s\n", tool, shown.c_str(), problem.c_str());
  for (const std::string& problem : writer.problems())
    std::fprintf(stderr, "%s: %s: %s\n", tool, shown.c_str(), problem.c_str());
  return result.ok && writer.problems().empty() ? 0 : 1;
}

}  // namespace tools

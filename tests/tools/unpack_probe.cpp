// Unpacks an archive as the unpacker of that name does, then reads it once more as CHKZIP
// does, outside the machine, and prints the peak resident size of the two passes in KiB:
// the unpack side's memory (bench/big_archives.sh). Exit 0 when both passes were sound.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "tools/archivers/archive_file.h"
#include "tools/archivers/member_writer.h"
#include "tools/archivers/unpacker_main.h"

namespace {

// Counts what the check pass decodes.
class CountingSink : public archive::MemberSink {
 public:
  bool Directory(const archive::MemberInfo&) override { return true; }
  bool Begin(const archive::MemberInfo&) override { return true; }
  void Write(std::span<const uint8_t> bytes) override { bytes_ += bytes.size(); }
  void End(bool ok, std::string_view) override { members_ += ok ? 1 : 0; }
  uint64_t bytes_ = 0;
  uint64_t members_ = 0;
};

bool Report(const char* pass, const archive::ReadResult& result, const std::string& failure) {
  for (const std::string& problem : result.problems)
    std::fprintf(stderr, "%s: %s\n", pass, problem.c_str());
  if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", pass, failure.c_str());
  return result.ok && failure.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: unpack_probe PKUNPAK|PAK|ZOO|MDCD archive target\n");
    return 2;
  }
  const tools::ArchiveReader reader = tools::ReaderOfUnpacker(argv[1]);
  if (reader == nullptr) return 2;
  bool sound = true;
  {
    tools::ArchiveFile archive;
    if (const auto problem = archive.Open(argv[2])) {
      std::fprintf(stderr, "%s %s\n", argv[2], problem->c_str());
      return 1;
    }
    tools::MemberWriter writer(argv[3]);
    sound = Report("unpack", reader(archive, writer), archive.failure()) && sound;
    for (const std::string& problem : writer.problems())
      std::fprintf(stderr, "unpack: %s\n", problem.c_str());
    sound = sound && writer.problems().empty();
  }
  {
    tools::ArchiveFile archive;
    if (const auto problem = archive.Open(argv[2])) return 1;
    CountingSink counts;
    sound = Report("check", reader(archive, counts), archive.failure()) && sound;
    std::printf("members %llu bytes %llu\n", static_cast<unsigned long long>(counts.members_),
                static_cast<unsigned long long>(counts.bytes_));
  }
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_kb %ld\n", usage.ru_maxrss);
  return sound ? 0 : 1;
}

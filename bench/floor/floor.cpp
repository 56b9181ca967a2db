// The floor of a conversion: only the work that turning a small ARC or PAK archive into a ZIP
// cannot do without. For each archive in the directory given: read it, decode its members
// into memory, deflate them, write the ZIP beside it in one write, give the ZIP the archive's
// time and delete the archive. No machine, no interpreter, no checks beyond the decoders' own.
// An archive that does not decode is left as it is.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/arc_reader.h"
#include "archive/member.h"

namespace {

constexpr int kLevel = 7;  // as PKZIP deflates

struct Member {
  std::string name;
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  std::vector<uint8_t> data;
};

// Keeps the decoded members in memory until the whole archive has been read. One bad member sets
// failed for good, which makes Convert give up the archive.
class Collect : public archive::MemberSink {
 public:
  std::vector<Member> members;
  bool failed = false;

  bool Directory(const archive::MemberInfo&) override { return true; }
  bool Begin(const archive::MemberInfo& info) override {
    // Only the bare name is kept; the directory in info does not reach the ZIP.
    members.push_back({info.name, info.dos_date, info.dos_time, {}});
    members.back().data.reserve(info.original_size);
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    members.back().data.insert(members.back().data.end(), bytes.begin(), bytes.end());
  }
  void End(bool ok, std::string_view) override { failed = failed || !ok; }
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, giving the little-endian order ZIP uses: 0x04034b50 goes out as 50 4B 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Fills st as well, because Convert later copies the file's times from it. A read may return fewer
// bytes than asked for, hence the loop; an error, or an end of file before st_size bytes, makes it
// fail.
bool ReadWhole(const char* path, std::vector<uint8_t>& bytes, struct stat& st) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fstat(fd, &st) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return ok;
}

// The ZIP of the members: local headers and deflated data, the central directory, its end.
std::vector<uint8_t> BuildZip(const std::vector<Member>& members, libdeflate_compressor* z) {
  std::vector<uint8_t> out, directory;
  std::vector<uint8_t> packed;
  for (const Member& m : members) {
    const uint32_t crc = libdeflate_crc32(0, m.data.data(), m.data.size());
    packed.resize(libdeflate_deflate_compress_bound(z, m.data.size()));
    size_t size =
        libdeflate_deflate_compress(z, m.data.data(), m.data.size(), packed.data(), packed.size());
    uint16_t method = 8;
    const uint8_t* body = packed.data();
    // Deflate is kept only when it saves at least a byte: 100 bytes that pack to 99 are deflated,
    // 100 that pack to 100 are stored. An empty member is always stored, since no size is below 0.
    if (size == 0 || size >= m.data.size()) {
      method = 0;
      size = m.data.size();
      body = m.data.data();
    }
    // Taken before the local header is appended, so that it is the header's own position, which
    // the central directory records.
    const auto offset = static_cast<uint32_t>(out.size());
    const auto original = static_cast<uint32_t>(m.data.size());
    const auto name_length = static_cast<uint32_t>(m.name.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    // No flags: the CRC and sizes are known before the header is written, so no data descriptor
    // has to follow the data.
    Put16(out, 0);
    Put16(out, method);
    Put16(out, m.dos_time);
    Put16(out, m.dos_date);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(size));
    Put32(out, original);
    Put16(out, name_length);
    Put16(out, 0);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), body, body + size);
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, 0);
    Put16(directory, method);
    Put16(directory, m.dos_time);
    Put16(directory, m.dos_date);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(size));
    Put32(directory, original);
    Put16(directory, name_length);
    for (int i = 0; i < 4; ++i) Put16(directory, 0);  // extra, comment, disk, internal
    Put32(directory, 0);                              // external attributes
    Put32(directory, offset);
    directory.insert(directory.end(), m.name.begin(), m.name.end());
  }
  const auto directory_at = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // Entries on this disk, then entries in all; the same number, as there is one disk.
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directory_at);
  Put16(out, 0);
  return out;
}

// The archive is deleted last, after the ZIP has been written, given its times and closed, so a
// failure at an earlier step leaves it in place. If that deletion itself fails, both files remain
// and the archive counts as failed.
bool Convert(const std::filesystem::path& arc, libdeflate_compressor* z) {
  std::vector<uint8_t> bytes;
  struct stat st = {};
  if (!ReadWhole(arc.c_str(), bytes, st)) return false;
  Collect sink;
  if (!archive::ReadArc(bytes, sink).ok || sink.failed) return false;
  const std::vector<uint8_t> zip = BuildZip(sink.members, z);
  std::filesystem::path zip_path = arc;
  zip_path.replace_extension(".ZIP");
  // O_EXCL refuses a ZIP that already exists, so the unlink below can only hit a file created
  // here. With A.ARC and A.PAK in one directory, A.ARC takes A.ZIP and A.PAK is left.
  const int fd = open(zip_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, zip.data(), zip.size()) == static_cast<ssize_t>(zip.size());
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the write, which would otherwise move the modification time to now.
  ok = ok && futimens(fd, times) == 0;
  // close stands first so that it runs even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(zip_path.c_str());
    return false;
  }
  return unlink(arc.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor DIRECTORY\n");
    return 2;
  }
  // The list is complete before the first conversion, because Convert adds and removes files in
  // the directory being iterated.
  std::vector<std::filesystem::path> archives;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    const std::string ext = entry.path().extension().string();
    // The match is case-sensitive: x.arc is passed over.
    if (ext == ".ARC" || ext == ".PAK") archives.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting makes runs repeatable.
  std::sort(archives.begin(), archives.end());
  libdeflate_compressor* z = libdeflate_alloc_compressor(kLevel);
  int failed = 0;
  for (const auto& arc : archives) failed += Convert(arc, z) ? 0 : 1;
  libdeflate_free_compressor(z);
  if (failed) std::fprintf(stderr, "floor: %d archives left\n", failed);
  // Exit status 1 means at least one archive was not converted, 2 wrong usage.
  return failed ? 1 : 0;
}

#include "archive/arc_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "archive/arc_info_item.h"
#include "archive/arc_methods.h"

namespace archive {

namespace {

constexpr uint8_t kMarker = 0x1A;
constexpr int kEndOfArchive = 0;
constexpr int kOldStored = 1;         // its header lacks the original size
constexpr int kSubdirectory = 30;     // its data is a nested sequence of members
constexpr int kEndOfDirectory = 31;   // ends such a nested sequence
constexpr int kFirstInfoRecord = 20;  // 20 to 29: archive and file information, no member
constexpr int kLastInfoRecord = 29;
constexpr size_t kHeaderSize = 29;
constexpr size_t kOldHeaderSize = 25;
constexpr size_t kNameSize = 13;
constexpr int kMaxDepth = 16;

using Header = std::array<uint8_t, kHeaderSize>;

uint16_t Word(const Header& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
uint32_t Long(const Header& bytes, size_t at) {
  return Word(bytes, at) | (uint32_t{Word(bytes, at + 2)} << 16);
}

std::string Offset(uint64_t at) { return "offset " + std::to_string(at); }

class ArcReader {
 public:
  ArcReader(ByteSource& archive, MemberSink& sink)
      : source_(archive), size_(archive.size()), stream_(archive, 0, size_), sink_(sink) {}

  ReadResult Run() {
    uint8_t first = 0;
    if (!stream_.Peek(first) || first != kMarker) {
      result_.Fail("archive: not an ARC or PAK archive (it does not begin with 1Ah)");
    } else {
      ReadSequence(0, size_, "", 0);
    }
    return result_;
  }

 private:
  // The header bytes at `at`, as many as there are up to `end` (at most a header's).
  size_t HeaderAt(uint64_t at, uint64_t end, Header& header) {
    header.fill(0);
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kHeaderSize, end - at));
    stream_.Reset(at, end);
    return stream_.Read(std::span(header).first(wanted)) ? wanted : 0;
  }

  // Reads members in [at, end) up to an end marker. Returns false when the reading must
  // stop: the container is broken there, or the sink asked to stop.
  bool ReadSequence(uint64_t at, uint64_t end, const std::string& directory, int depth) {
    const std::string where = directory.empty() ? "archive" : directory;
    Header header{};
    while (true) {
      if (at >= end) {
        result_.Fail(where + ": ends at " + Offset(at) + " without its end marker");
        return false;
      }
      const size_t got = HeaderAt(at, end, header);
      if (got == 0) {
        result_.Fail(where + ": cannot be read at " + Offset(at) + ReadFailure());
        return false;
      }
      if (header[0] != kMarker) {
        char found[8];
        std::snprintf(found, sizeof found, "%02Xh", header[0]);
        result_.Fail(where + ": no member header at " + Offset(at) + " (" + found +
                     " where 1Ah belongs)");
        return false;
      }
      if (got < 2) {
        result_.Fail(where + ": header at " + Offset(at) + " is cut short");
        return false;
      }
      const int method = header[1];
      if (method == kEndOfArchive || method == kEndOfDirectory) {
        return EndsSequence(at, end, method, depth, where);
      }
      const size_t header_size = method == kOldStored ? kOldHeaderSize : kHeaderSize;
      if (got < header_size) {
        result_.Fail(where + ": header at " + Offset(at) + " is cut short");
        return false;
      }
      MemberInfo info = ParseHeader(header, method, directory);
      const uint64_t data_at = at + header_size;
      const std::string path = directory.empty() ? info.name : directory + "/" + info.name;
      if (info.packed_size > end - data_at) {
        const std::string reason = "cut short: the header states " +
                                   std::to_string(info.packed_size) + " packed bytes, " +
                                   std::to_string(end - data_at) + " follow it";
        if (method != kSubdirectory && sink_.Begin(info)) sink_.End(false, reason);
        result_.Fail(path + ": " + reason);
        return false;
      }
      const uint64_t data_end = data_at + info.packed_size;
      if (method == kSubdirectory) {
        if (!ReadDirectory(info, path, data_at, depth)) return false;
      } else {
        stream_.Reset(data_at, data_end);
        if (method >= kFirstInfoRecord && method <= kLastInfoRecord) {
          SkipInfoItem(info, path, method, Word(header, 23));
        } else {
          DeliverArcMember(method, info, stream_, Word(header, 23), sink_, result_);
        }
      }
      at = data_end;
    }
  }

  std::string ReadFailure() const {
    const std::string why = source_.failure();
    return why.empty() ? std::string() : " (" + why + ")";
  }

  // The end marker at `at`: 1Ah 00h ends the archive, 1Ah 1Fh a subdirectory, the last
  // two bytes of its data. A marker elsewhere, or one followed by what reads as a member,
  // is a damaged header: members after it would be lost.
  bool EndsSequence(uint64_t at, uint64_t end, int method, int depth, const std::string& where) {
    if (depth == 0 && method == kEndOfDirectory) {
      result_.Fail(where + ": end of a subdirectory (1Ah 1Fh) at " + Offset(at) +
                   " outside any subdirectory");
      return false;
    }
    if (depth > 0 && method == kEndOfArchive) {
      result_.Fail(where + ": end of the archive (1Ah 00h) at " + Offset(at) +
                   " inside the subdirectory");
      return false;
    }
    if (depth > 0 && at + 2 != end) {
      result_.Fail(where + ": " + std::to_string(end - at - 2) + " bytes follow its end at " +
                   Offset(at));
      return false;
    }
    if (depth == 0) {
      if (const std::string name = MemberAfterEnd(at); !name.empty()) {
        result_.Fail(where + ": its end marker at " + Offset(at) +
                     " is followed by what reads as the header of a member (" + name + ")");
        return false;
      }
    }
    return true;
  }

  // The name of the member whose header would begin at `at` if its method byte were not
  // 0: a printable name, and packed data that ends where a header begins. Empty if none.
  std::string MemberAfterEnd(uint64_t at) {
    Header header{};
    if (size_ - at < kHeaderSize || HeaderAt(at, size_, header) != kHeaderSize) return {};
    std::string name;
    for (size_t i = 0; i < kNameSize && header[2 + i] != 0; ++i) {
      const uint8_t c = header[2 + i];
      if (c <= ' ' || c >= 0x7F) return {};
      name.push_back(static_cast<char>(c));
    }
    if (name.empty() || name.size() == kNameSize) return {};
    const uint64_t packed = Long(header, 15);
    for (const size_t header_size : {kHeaderSize, kOldHeaderSize}) {
      const uint64_t next = at + header_size + packed;
      uint8_t marker = 0;
      if (next < size_ && ReadWhole(source_, next, std::span(&marker, 1)) && marker == kMarker)
        return name;
    }
    return {};
  }

  // An information item is passed over only in the shape its writers give it; a header of
  // these types that is none is a member that cannot be read.
  void SkipInfoItem(const MemberInfo& info, const std::string& path, int method, uint16_t crc) {
    const std::string problem = InfoItemProblem(method, stream_, crc);
    if (problem.empty()) return;
    if (sink_.Begin(info)) sink_.End(false, problem);
    result_.Fail(path + ": " + problem);
  }

  static MemberInfo ParseHeader(const Header& header, int method, const std::string& directory) {
    MemberInfo info;
    // ARC holds no paths: a "/" or "\" (CP/M names such as A/P000.BAS) is a part of the
    // name, and "_" takes its place, as a DOS name cannot hold it.
    for (size_t i = 0; i < kNameSize; ++i) {
      const uint8_t c = header[2 + i];
      if (c == 0) break;
      info.name.push_back(c == '/' || c == '\\' ? '_' : static_cast<char>(c));
    }
    info.directory = directory;
    info.packed_size = Long(header, 15);
    info.dos_date = Word(header, 19);
    info.dos_time = Word(header, 21);
    info.original_size = method == kOldStored ? info.packed_size : Long(header, 25);
    const char* method_name = ArcMethodName(method);
    info.method = method == kSubdirectory ? "subdirectory"
                  : method_name           ? method_name
                                          : "method " + std::to_string(method);
    return info;
  }

  bool ReadDirectory(const MemberInfo& info, const std::string& path, uint64_t data_at, int depth) {
    if (!sink_.Directory(info)) {
      result_.Fail(path + ": reading stopped at this directory");
      stopped_ = true;
      return false;
    }
    if (depth + 1 > kMaxDepth) {
      result_.Fail(path + ": directories nested deeper than " + std::to_string(kMaxDepth));
      return true;  // its extent is known: the members after it can still be read
    }
    // A broken nested sequence still has a known extent, so the reading goes on after it.
    ReadSequence(data_at, data_at + info.packed_size, path, depth + 1);
    return !stopped_;
  }

  ByteSource& source_;
  const uint64_t size_;
  ByteStream stream_;
  MemberSink& sink_;
  ReadResult result_;
  bool stopped_ = false;
};

}  // namespace

ReadResult ReadArc(ByteSource& archive, MemberSink& sink) { return ArcReader(archive, sink).Run(); }

ReadResult ReadArc(std::span<const uint8_t> archive, MemberSink& sink) {
  SpanSource source(archive);
  return ReadArc(source, sink);
}

}  // namespace archive

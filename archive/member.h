// What a container reader reports for each member, and where the decoded bytes go.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

struct MemberInfo {
  std::string name;       // the member's file name as the archive holds it, no directory
  std::string directory;  // directory the archive gives for it, '/'-separated; may be empty
  uint16_t dos_date = 0;  // packed DOS date and time words of the member
  uint16_t dos_time = 0;
  uint64_t packed_size = 0;
  uint64_t original_size = 0;  // the decoder never delivers more than this
  std::string method;          // the method's name, for messages ("crunched", "LZH", ...)
};

// Receives the members of an archive as a reader decodes them, in archive order.
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // A directory entry (ARC method 30, or a directory a member lies in); false stops the reader.
  virtual bool Directory(const MemberInfo& info) = 0;
  // Starts a member; false skips it (its data is not decoded).
  virtual bool Begin(const MemberInfo& info) = 0;
  // Decoded bytes of the member begun last; the sum never exceeds original_size.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  // Ends the member begun last. A member that failed (bad CRC, bad data, truncated) ends with
  // ok false and a reason; what was written of it must then be discarded.
  virtual void End(bool ok, std::string_view reason) = 0;
};

// Outcome of reading a whole archive: ok only when every member decoded with a good CRC and
// the container itself was sound. Each problem is one line naming the member and the reason.
struct ReadResult {
  bool ok = true;
  std::vector<std::string> problems;
  void Fail(std::string line) {
    ok = false;
    problems.push_back(std::move(line));
  }
};

}  // namespace archive

// A member sink that keeps everything a reader reports, for the container tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/member.h"
#include "tests/support/digest.h"

namespace archive_test {

// What one member left behind in the sink. `ended` turns true in End, so a reader that forgets to
// close a member can be noticed.
struct RecordedMember {
  archive::MemberInfo info;
  std::vector<uint8_t> bytes;
  bool ended = false;
  bool ok = false;
  std::string reason;
  std::string path() const {
    return info.directory.empty() ? info.name : info.directory + "/" + info.name;
  }
};

// Write and End work on members.back(), so a Begin must have come before them. Records pile up
// over several reads unless the sink is replaced.
class RecordingSink : public archive::MemberSink {
 public:
  std::vector<RecordedMember> members;
  std::vector<archive::MemberInfo> directories;

  bool Directory(const archive::MemberInfo& info) override {
    directories.push_back(info);
    return true;
  }
  bool Begin(const archive::MemberInfo& info) override {
    members.push_back({info, {}, false, false, {}});
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    auto& m = members.back();
    EXPECT_FALSE(m.ended);
    m.bytes.insert(m.bytes.end(), bytes.begin(), bytes.end());
    // Checked after each piece is added, so an overrun shows at the piece that causes it.
    EXPECT_LE(m.bytes.size(), m.info.original_size) << m.info.name;
  }
  void End(bool ok, std::string_view reason) override {
    auto& m = members.back();
    EXPECT_FALSE(m.ended);
    m.ended = true;
    m.ok = ok;
    m.reason = reason;
  }
};

// The packed DOS date and time words as "YYYY-MM-DD HH:MM:SS".
inline std::string DosDateTimeText(uint16_t date, uint16_t time) {
  char text[32];
  // 0x58B0 gives 1980 + 44, month 5, day 16; 0xB90D gives 23:08 and 13 * 2 = 26 seconds, as DOS
  // counts seconds in twos.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63, (time & 31) * 2);
  return text;
}

}  // namespace archive_test

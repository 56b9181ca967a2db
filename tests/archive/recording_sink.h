// A member sink for the reader tests: keeps every member, directory and outcome it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/member.h"

namespace archive_test {

struct RecordedMember {
  archive::MemberInfo info;
  std::vector<uint8_t> data;
  bool ended = false;
  bool ok = false;
  std::string reason;
  std::string path() const {
    return info.directory.empty() ? info.name : info.directory + "/" + info.name;
  }
};

class RecordingSink : public archive::MemberSink {
 public:
  bool Directory(const archive::MemberInfo& info) override {
    directories.push_back(info);
    return true;
  }
  bool Begin(const archive::MemberInfo& info) override {
    members.push_back({info, {}, false, false, {}});
    return true;
  }
  void Write(std::span<const uint8_t> bytes) override {
    auto& data = members.back().data;
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  void End(bool ok, std::string_view reason) override {
    members.back().ended = true;
    members.back().ok = ok;
    members.back().reason = reason;
  }

  std::vector<archive::MemberInfo> directories;
  std::vector<RecordedMember> members;
};

// "YYYY-MM-DD hh:mm:ss" of packed DOS date and time words.
inline std::string DosDateTimeText(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

}  // namespace archive_test

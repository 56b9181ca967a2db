// A member sink that keeps everything a reader reports, for the container tests.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/member.h"

namespace archive_test {

struct RecordedEntry {
  archive::MemberInfo info;
  std::vector<uint8_t> bytes;
  bool ended = false;
  bool ok = false;
  std::string reason;
};

class MemberRecorder : public archive::MemberSink {
 public:
  std::vector<RecordedEntry> members;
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

// The first 16 hex digits of the SHA-256 of `bytes`, as the fixtures' manifest gives them.
inline std::string Sha256Prefix16(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < 8; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The packed DOS date and time words as "YYYY-MM-DD HH:MM:SS".
inline std::string DosWordsText(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63, (time & 31) * 2);
  return text;
}

}  // namespace archive_test

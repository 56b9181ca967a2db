// ARC archives of stored members (method 2), as ARC writes them, with any names, and ARC 6
// subdirectories of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/crc.h"

namespace e2e {

// 1993-04-05 06:07:08 in DOS date and time words.
inline constexpr uint16_t kStoredDate = (13 << 9) | (4 << 5) | 5;
inline constexpr uint16_t kStoredTime = (6 << 11) | (7 << 5) | 4;

// One record: its header (of the method given) and its data, stored.
inline std::string ArcRecord(int method, const std::string& name, const std::string& content,
                             uint16_t date, uint16_t time) {
  std::string arc;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) arc.push_back(static_cast<char>(value >> (8 * i)));
  };
  archive::Crc16Arc crc;
  crc.Update({reinterpret_cast<const uint8_t*>(content.data()), content.size()});
  arc.push_back('\x1A');
  arc.push_back(static_cast<char>(method));
  std::string field = name;
  field.resize(13, '\0');
  arc += field;
  put(static_cast<uint32_t>(content.size()), 4);
  put(date, 2);
  put(time, 2);
  put(crc.value(), 2);
  put(static_cast<uint32_t>(content.size()), 4);
  return arc + content;
}

// The records of stored members, each dated with the words given, without an end marker.
inline std::string StoredArcRecords(const std::vector<std::pair<std::string, std::string>>& members,
                                    uint16_t date = kStoredDate, uint16_t time = kStoredTime) {
  std::string arc;
  for (const auto& [name, content] : members) arc += ArcRecord(2, name, content, date, time);
  return arc;
}

// The record of an ARC 6 subdirectory (method 30) that holds the records.
inline std::string ArcSubdirectory(const std::string& name, const std::string& records) {
  return ArcRecord(30, name, records + std::string("\x1A\x1F", 2), kStoredDate, kStoredTime);
}

// An archive of the records.
inline std::string ArcOf(const std::string& records) {
  return records + std::string("\x1A\x00", 2);
}

// Each member dated with the words given.
inline std::string StoredArc(const std::vector<std::pair<std::string, std::string>>& members,
                             uint16_t date = kStoredDate, uint16_t time = kStoredTime) {
  return ArcOf(StoredArcRecords(members, date, time));
}

}  // namespace e2e

// ARC archives of stored members (method 2), as ARC writes them, with any names.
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

// Each member dated with the words given.
inline std::string StoredArc(const std::vector<std::pair<std::string, std::string>>& members,
                             uint16_t date = kStoredDate, uint16_t time = kStoredTime) {
  std::string arc;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) arc.push_back(static_cast<char>(value >> (8 * i)));
  };
  for (const auto& [name, content] : members) {
    archive::Crc16Arc crc;
    crc.Update({reinterpret_cast<const uint8_t*>(content.data()), content.size()});
    arc += "\x1A\x02";
    std::string field = name;
    field.resize(13, '\0');
    arc += field;
    put(static_cast<uint32_t>(content.size()), 4);
    put(date, 2);
    put(time, 2);
    put(crc.value(), 2);
    put(static_cast<uint32_t>(content.size()), 4);
    arc += content;
  }
  return arc + std::string("\x1A\x00", 2);
}

}  // namespace e2e

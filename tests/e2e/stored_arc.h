// ARC archives of stored members (method 2), as ARC writes them, with any names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/crc.h"

namespace e2e {

// Each member dated 1993-04-05 06:07:08.
inline std::string StoredArc(const std::vector<std::pair<std::string, std::string>>& members) {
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
    put((13 << 9) | (4 << 5) | 5, 2);  // 1993-04-05
    put((6 << 11) | (7 << 5) | 4, 2);  // 06:07:08
    put(crc.value(), 2);
    put(static_cast<uint32_t>(content.size()), 4);
    arc += content;
  }
  return arc + std::string("\x1A\x00", 2);
}

}  // namespace e2e

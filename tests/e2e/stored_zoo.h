// ZOO archives of stored members (method 0) with directory names, in zoo 2.x's layout:
// an archive header of type 1, a directory entry of type 2 before each member's data, and
// the empty entry that ends the chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/crc.h"

namespace e2e {

struct ZooMember {
  std::string directory;  // as zoo stores it: '/'-separated, "" for none
  std::string name;       // an 8.3 name
  std::string content;
};

// Each member dated 1993-04-05 06:07:08.
inline std::string StoredZoo(const std::vector<ZooMember>& members) {
  constexpr uint32_t kTag = 0xFDC4A7DC;
  constexpr size_t kHeaderSize = 42;
  std::string zoo;
  auto put = [](std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  zoo = std::string("ZOO 2.10 Archive.\x1A", 18);
  zoo.resize(20, '\0');
  put(zoo, kTag, 4);
  put(zoo, kHeaderSize, 4);
  put(zoo, static_cast<uint32_t>(-static_cast<int32_t>(kHeaderSize)), 4);
  put(zoo, 0x0102, 2);  // version 2.1 to read it
  put(zoo, 1, 1);       // header type 1: no comment, no generations
  put(zoo, 0, 4);
  put(zoo, 0, 2);
  put(zoo, 0, 1);
  for (const ZooMember& member : members) {
    const std::string directory = member.directory.empty() ? "" : member.directory + '\0';
    const size_t variable = 2 + directory.size() + 2 + 3 + 1 + 2;
    const size_t data_at = zoo.size() + 56 + variable;
    archive::Crc16Arc crc;
    crc.Update({reinterpret_cast<const uint8_t*>(member.content.data()), member.content.size()});
    std::string entry;
    put(entry, kTag, 4);
    put(entry, 2, 1);                                                       // type
    put(entry, 0, 1);                                                       // stored
    put(entry, static_cast<uint32_t>(data_at + member.content.size()), 4);  // the next entry
    put(entry, static_cast<uint32_t>(data_at), 4);
    put(entry, (13 << 9) | (4 << 5) | 5, 2);  // 1993-04-05
    put(entry, (6 << 11) | (7 << 5) | 4, 2);  // 06:07:08
    put(entry, crc.value(), 2);
    put(entry, static_cast<uint32_t>(member.content.size()), 4);
    put(entry, static_cast<uint32_t>(member.content.size()), 4);
    put(entry, 0x0001, 2);  // version 1.0 to extract it
    put(entry, 0, 2);       // not deleted, structure
    put(entry, 0, 4);       // no comment
    put(entry, 0, 2);
    std::string name = member.name;
    name.resize(13, '\0');
    entry += name;
    put(entry, static_cast<uint32_t>(variable), 2);
    put(entry, 127, 1);  // no time zone
    put(entry, 0, 2);    // the entry's CRC, set below
    put(entry, 0, 1);    // no long name
    put(entry, static_cast<uint32_t>(directory.size()), 1);
    entry += directory;
    put(entry, 0, 2);  // system: MS-DOS
    put(entry, 0, 3);  // attributes
    put(entry, 0, 1);  // generation flags
    put(entry, 0, 2);  // generation
    archive::Crc16Arc entry_crc;
    entry_crc.Update({reinterpret_cast<const uint8_t*>(entry.data()), entry.size()});
    entry[54] = static_cast<char>(entry_crc.value() & 0xFF);
    entry[55] = static_cast<char>(entry_crc.value() >> 8);
    zoo += entry + member.content;
  }
  std::string end;
  put(end, kTag, 4);
  put(end, 2, 1);
  end.resize(56, '\0');
  return zoo + end;
}

}  // namespace e2e

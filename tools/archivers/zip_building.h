// Builds the bytes of a ZIP file in memory with libzip: the members of an older ZIP as they
// are, and new members after them, each deflated with zlib or, where deflate does not make
// it smaller, stored; marked as made on MS-DOS, with the DOS date and time of its file.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tools {

struct NewMember {
  std::string name;
  std::span<const uint8_t> contents;
  std::time_t modified;  // the host time of the file
};

// The new ZIP's bytes; nullopt and why (a phrase: "it is not a ZIP file") when libzip cannot
// read the older ZIP or write the new one. An empty older ZIP is none.
std::optional<std::vector<uint8_t>> BuildZip(std::span<const uint8_t> older,
                                             const std::vector<NewMember>& members,
                                             std::string& why);

}  // namespace tools

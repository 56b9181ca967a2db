// Moves files into a ZIP: the new ZIP is written beside the old one as it is made, the old
// one's records copied from it and the new members read from their files a piece at a time,
// then tested as it stands (the copied records by their CRC-32, the new members decoded),
// and only then takes the old one's place; a member that the ZIP already holds with other
// content is never replaced, and a kill at any moment leaves the old ZIP or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/host_entry.h"

namespace tools {

struct ZipInput {
  std::string dos_path;  // the file as DOS names it, for messages
  std::string member;    // the name that its member gets
  std::filesystem::path host_path;
  bool directory = false;  // a directory member, its name ending in '/'
  // Of a plain file, what the look that found it saw: its size and its member's date and
  // time words; nullopt: MakeZip looks at it itself.
  struct Looked {
    uint64_t size;
    machine::PackedDateTime stamp;
  };
  std::optional<Looked> looked;
};

struct ZipJob {
  std::string dos_name;       // the ZIP as DOS names it, for messages
  std::filesystem::path zip;  // its host path, which may not exist yet
  std::vector<ZipInput> inputs;
  bool move = false;  // delete the inputs once the ZIP holds them
  // With move: directories removed after the inputs where that empties them, in this order.
  std::vector<std::filesystem::path> directories;
};

// Exit codes of the zipper.
namespace zip_exit {
inline constexpr int kDone = 0;
inline constexpr int kNothingToDo = 12;
inline constexpr int kConflict = 16;
inline constexpr int kFailed = 18;
}  // namespace zip_exit

// Does the job; problems get one line each, which names what failed and why. Returns one
// of zip_exit.
int MakeZip(const ZipJob& job, std::vector<std::string>& problems);

}  // namespace tools

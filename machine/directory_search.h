// Directory searches (find first, find next). A search lists its directory once, in name
// order, and keeps the entries that match its pattern; each step looks at the next entry
// again, so entries that went away are skipped and none is delivered twice (a DOS name, once
// shown, stays with its host entry, so only whether it is still there needs looking at). The search
// is known by the state that find first writes into the 21 reserved bytes of the disk transfer
// area, so it can go on after other programs ran.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "machine/directory_listing.h"
#include "machine/dos_name.h"
#include "machine/dos_types.h"

namespace machine {

using Dta = std::span<uint8_t, dta::kSize>;

struct SearchPlace {
  uint8_t drive;               // 0 is A:
  std::filesystem::path dir;   // host directory
  std::filesystem::path root;  // canonical host root of the drive
  bool is_root;                // the drive's root: no "." and ".." entries
};

class SearchTable {
 public:
  // Starts a search for the program that `owner` names and delivers its first entry: 0, or
  // 18 when nothing matches.
  ErrorCode Start(const SearchPlace& place, const DirectoryName& pattern, uint8_t attributes,
                  Dta area, uint32_t owner);
  // Ends every search of that program.
  void EndOwnedBy(uint32_t owner);
  // Delivers the next entry of the search that the area's state names: 0, or 18.
  ErrorCode Next(Dta area);
  // The drive of the search that the area's state names (0 is A:); 0xFF for none.
  static uint8_t DriveOf(Dta area);

 private:
  struct Search {
    SearchPlace place;
    DirectoryName pattern;
    uint8_t attributes;
    std::vector<DirectoryEntry> entries;
    uint64_t last_used = 0;
    uint32_t owner = 0;
  };
  // Beyond this many open searches the one unused longest is dropped, so that a search that
  // goes on while others start and stop keeps its place.
  static constexpr size_t kMaxSearches = 64;

  ErrorCode Deliver(uint32_t id, uint32_t position, Dta area);

  std::map<uint32_t, Search> searches_;
  uint32_t next_id_ = 1;
  uint64_t uses_ = 0;
};

}  // namespace machine

// Directory searches (find first, find next). A search lists its directory once, in name
// order, and keeps the entries that match its pattern and that its attributes can admit by
// name and listed kind; each step looks at the next entry again, through a descriptor of the
// directory, so entries that went away are skipped and none is delivered twice (a DOS name,
// once shown, stays with its host entry, so only whether it is still there needs looking at).
// The search is known by the state that find first writes into the 21 reserved bytes of the
// disk transfer area, so it can go on after other programs ran.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/host/descriptor.h"
#include "machine/host/host_entry.h"
#include "machine/names/directory_listing.h"
#include "machine/names/dos_name.h"
#include "machine/services/dos_types.h"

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
  // Delivers the next entry of the search that the area's state names: 0, or 18. A step
  // that finds no entry where the listing had one, or none left, first asks `drive_ready`
  // whether the drive has gone away; nullopt, and nothing changed, when it has.
  std::optional<ErrorCode> Next(Dta area, const std::function<bool()>& drive_ready);
  // The drive of the search that the area's state names (0 is A:); 0xFF for none.
  static uint8_t DriveOf(Dta area);
  // The host path of the entry that the search of the area's state delivered last, and what
  // the look at it found; nullopt once the search has ended.
  struct Found {
    std::filesystem::path host;
    EntryInfo info;
  };
  std::optional<Found> LastFound(Dta area) const;

 private:
  struct Search {
    SearchPlace place;
    uint8_t attributes = 0;
    Descriptor dir;                           // the directory listed; none: its path serves
    std::shared_ptr<const AliasTable> names;  // where the entries' names live
    std::vector<ListedEntry> entries;
    uint64_t last_used = 0;
    uint32_t owner = 0;
    bool by_path = false;  // no descriptor: the path serves while it stands as the one kept
    // The entry delivered last and what the look at it found.
    std::string_view last_host_name;
    EntryInfo last_info;
  };
  // Beyond this many open searches the one unused longest is dropped, so that a search that
  // goes on while others start and stop keeps its place.
  static constexpr size_t kMaxSearches = 64;

  std::optional<ErrorCode> Deliver(uint32_t id, uint32_t position, Dta area,
                                   const std::function<bool()>& drive_ready);

  std::map<uint32_t, Search> searches_;
  uint32_t next_id_ = 1;
  uint64_t uses_ = 0;
};

}  // namespace machine

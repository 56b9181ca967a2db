/*
 * Runs find first and find next over a snapshot of matching entries. Start builds the snapshot,
 * stores it under a fresh id and writes that id into the caller's area; Next reads id and position
 * back, and both finish in Deliver, which inspects entries from that position on. The area must
 * therefore keep its state bytes between steps, while the table holds the entries until the search
 * runs out, its owner ends or newer use pushes it out.
 */
#include "machine/directory_search.h"

#include <algorithm>

#include "machine/directory_cache.h"
#include "machine/host_entry.h"

namespace machine {
namespace {

// Where the 21 reserved bytes keep the search state.
constexpr size_t kStateDrive = 0;
// The pattern has bytes 1 to 11, up to the mask at 12; the two 32-bit values at 13 and 17 end at
// byte 20, the last of the 21.
constexpr size_t kStatePattern = 1;
constexpr size_t kStateMask = 12;
constexpr size_t kStateId = 13;
constexpr size_t kStatePosition = 17;
constexpr size_t kNameField = 13;
constexpr uint8_t kSelectable = attribute::kHidden | attribute::kSystem | attribute::kDirectory;

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void Put16(Dta area, size_t at, uint16_t value) {
  area[at] = static_cast<uint8_t>(value);
  area[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Dta area, size_t at, uint32_t value) {
  Put16(area, at, static_cast<uint16_t>(value));
  Put16(area, at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t Get32(Dta area, size_t at) {
  return static_cast<uint32_t>(area[at]) | static_cast<uint32_t>(area[at + 1]) << 8 |
         static_cast<uint32_t>(area[at + 2]) << 16 | static_cast<uint32_t>(area[at + 3]) << 24;
}

// Hidden, system and directory entries are found only when the mask asks for them.
bool Admits(uint8_t mask, uint8_t attributes) { return (attributes & kSelectable & ~mask) == 0; }

}  // namespace

ErrorCode SearchTable::Start(const SearchPlace& place, const DirectoryName& pattern,
                             uint8_t attributes, Dta area, uint32_t owner) {
  const auto names = CurrentNames(place.dir);
  if (!names) return dos_error::kPathNotFound;
  if (attributes == attribute::kVolumeLabel) return dos_error::kNoMoreFiles;  // no labels here
  Search search{place, pattern, attributes, {}, 0, owner};
  for (const char* dots : {".", ".."})
    if (!place.is_root && MatchesPattern(pattern, DirectoryNameOf(dots)))
      search.entries.push_back({dots, dots});
  for (DirectoryEntry& entry : names->Entries())
    if (MatchesPattern(pattern, DirectoryNameOf(entry.dos_name)))
      search.entries.push_back(std::move(entry));
  if (search.entries.empty()) return dos_error::kNoMoreFiles;

  const uint32_t id = next_id_++;
  // Stamped before the size check below, so the new search has the highest count and is never the
  // one dropped.
  search.last_used = ++uses_;
  searches_.emplace(id, std::move(search));
  if (searches_.size() > kMaxSearches)
    searches_.erase(std::min_element(searches_.begin(), searches_.end(), [](auto& a, auto& b) {
      return a.second.last_used < b.second.last_used;
    }));
  area[kStateDrive] = static_cast<uint8_t>(place.drive + 1);
  std::copy(pattern.begin(), pattern.end(), area.begin() + kStatePattern);
  area[kStateMask] = attributes;
  Put32(area, kStateId, id);
  return Deliver(id, 0, area);
}

ErrorCode SearchTable::Next(Dta area) {
  return Deliver(Get32(area, kStateId), Get32(area, kStatePosition), area);
}

void SearchTable::EndOwnedBy(uint32_t owner) {
  std::erase_if(searches_, [&](const auto& search) { return search.second.owner == owner; });
}

// Start stores the drive plus one, so A: is 1 and comes back as 0, while a zero byte wraps to
// 0xFF.
uint8_t SearchTable::DriveOf(Dta area) { return static_cast<uint8_t>(area[kStateDrive] - 1); }

ErrorCode SearchTable::Deliver(uint32_t id, uint32_t position, Dta area) {
  const auto found = searches_.find(id);
  if (found == searches_.end()) return dos_error::kNoMoreFiles;
  Search& search = found->second;
  search.last_used = ++uses_;
  for (size_t i = position; i < search.entries.size(); ++i) {
    const auto& [host_name, dos_name] = search.entries[i];
    const auto info =
        InspectEntry(search.place.dir, host_name, search.place.root, Links::kListAsFiles);
    // The mask is applied here because attributes are known only after the look at the host; Start
    // can thus keep matches and still deliver none.
    if (!info || !Admits(search.attributes, info->attributes)) continue;  // gone meanwhile

    area[dta::kAttribute] = info->attributes;
    Put16(area, dta::kTime, info->time);
    Put16(area, dta::kDate, info->date);
    Put32(area, dta::kSize32, info->size);
    // An 8.3 name takes at most 12 characters, so clearing all 13 bytes leaves a terminating zero
    // and no rest of a longer name.
    std::fill_n(area.begin() + dta::kName, kNameField, 0);
    std::copy(dos_name.begin(), dos_name.end(), area.begin() + dta::kName);
    // Skipped entries count too: when 1 and 2 are passed over and 3 is delivered, 4 is stored.
    Put32(area, kStatePosition, static_cast<uint32_t>(i + 1));
    return dos_error::kNone;
  }
  searches_.erase(found);
  return dos_error::kNoMoreFiles;
}

}  // namespace machine

#include "machine/drives/directory_search.h"

#include <fcntl.h>

#include <algorithm>

#include "machine/host/host_entry.h"
#include "machine/names/directory_cache.h"

namespace machine {
namespace {

// Where the 21 reserved bytes keep the search state.
constexpr size_t kStateDrive = 0;
constexpr size_t kStatePattern = 1;
constexpr size_t kStateMask = 12;
constexpr size_t kStateId = 13;
constexpr size_t kStatePosition = 17;
constexpr size_t kNameField = 13;
constexpr uint8_t kSelectable = attribute::kHidden | attribute::kSystem | attribute::kDirectory;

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

// Whether the attributes that the entry's name and listed kind give keep it out of the
// search before anything looks at it.
bool ShutOut(uint8_t mask, const ListedEntry& entry) {
  const bool dot_file =
      entry.host_name.starts_with('.') && entry.host_name != "." && entry.host_name != "..";
  const uint8_t known =
      static_cast<uint8_t>((dot_file ? attribute::kHidden : 0) |
                           (entry.kind == ListedKind::kDirectory ? attribute::kDirectory : 0));
  return !Admits(mask, known);
}

bool HasWildcards(const DirectoryName& pattern) {
  return std::find(pattern.begin(), pattern.end(), '?') != pattern.end();
}

}  // namespace

ErrorCode SearchTable::Start(const SearchPlace& place, const DirectoryName& pattern,
                             uint8_t attributes, Dta area, uint32_t owner) {
  const auto names = CurrentNames(place.dir);
  if (!names) return dos_error::kPathNotFound;
  if (attributes == attribute::kVolumeLabel) return dos_error::kNoMoreFiles;  // no labels here
  Search search{place, attributes, {}, names->aliases(), {}, 0, owner, false, {}, {}};
  const auto take = [&](const ListedEntry& entry) {
    if (!ShutOut(attributes, entry) && MatchesPattern(pattern, DirectoryNameOf(entry.dos_name)))
      search.entries.push_back(entry);
  };
  for (const std::string_view dots : {".", ".."})
    if (!place.is_root) take({dots, dots, ListedKind::kDirectory});
  if (HasWildcards(pattern)) {
    names->Visit(take);
  } else if (const auto entry = names->Listed(ShortNameOf(pattern))) {
    take(*entry);
  }
  if (search.entries.empty()) return dos_error::kNoMoreFiles;
  // The steps look through a descriptor of the directory listed; through the path while
  // it stands as the directory kept (and without a descriptor, none left to the process).
  search.by_path = KeptDirectoryStands(place.dir);
  if (!search.by_path)
    search.dir = Descriptor(open(place.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

  const uint32_t id = next_id_++;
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
  // The first entry is there or gone just listed: the drive was ready a moment ago.
  return *Deliver(id, 0, area, [] { return true; });
}

std::optional<ErrorCode> SearchTable::Next(Dta area, const std::function<bool()>& drive_ready) {
  return Deliver(Get32(area, kStateId), Get32(area, kStatePosition), area, drive_ready);
}

void SearchTable::EndOwnedBy(uint32_t owner) {
  std::erase_if(searches_, [&](const auto& search) { return search.second.owner == owner; });
}

uint8_t SearchTable::DriveOf(Dta area) { return static_cast<uint8_t>(area[kStateDrive] - 1); }

std::optional<SearchTable::Found> SearchTable::LastFound(Dta area) const {
  const auto found = searches_.find(Get32(area, kStateId));
  if (found == searches_.end() || found->second.last_host_name.empty()) return std::nullopt;
  const Search& search = found->second;
  return Found{search.place.dir / std::string(search.last_host_name), search.last_info};
}

std::optional<ErrorCode> SearchTable::Deliver(uint32_t id, uint32_t position, Dta area,
                                              const std::function<bool()>& drive_ready) {
  // An entry found shows that its directory, and so its drive, is there; only a step that
  // finds nothing asks about the drive, once.
  bool ready_known = false;
  const auto ready = [&] {
    if (!ready_known) ready_known = drive_ready();
    return ready_known;
  };
  const auto found = searches_.find(id);
  if (found == searches_.end()) {
    if (!ready()) return std::nullopt;
    return dos_error::kNoMoreFiles;
  }
  Search& search = found->second;
  search.last_used = ++uses_;
  // A path that may lead elsewhere now no longer shows the directory listed: the search ends.
  if (search.by_path && !KeptDirectoryStands(search.place.dir)) {
    if (!ready()) return std::nullopt;
    searches_.erase(found);
    return dos_error::kNoMoreFiles;
  }
  for (size_t i = position; i < search.entries.size(); ++i) {
    const ListedEntry& entry = search.entries[i];
    const auto info = InspectEntry(search.place.dir, entry.host_name, search.place.root,
                                   Links::kListAsFiles, search.dir.get());
    if (!info && !ready()) return std::nullopt;
    if (!info || !Admits(search.attributes, info->attributes)) continue;  // gone meanwhile

    area[dta::kAttribute] = info->attributes;
    Put16(area, dta::kTime, info->time);
    Put16(area, dta::kDate, info->date);
    Put32(area, dta::kSize32, info->size);
    std::fill_n(area.begin() + dta::kName, kNameField, 0);
    std::copy(entry.dos_name.begin(), entry.dos_name.end(), area.begin() + dta::kName);
    Put32(area, kStatePosition, static_cast<uint32_t>(i + 1));
    search.last_host_name = entry.host_name;
    search.last_info = *info;
    return dos_error::kNone;
  }
  if (!ready()) return std::nullopt;
  searches_.erase(found);
  return dos_error::kNoMoreFiles;
}

}  // namespace machine

/*
 * Turns one reading of a host directory into a map from DOS name to entry, and keeps that map in
 * step with later additions and removals. The names and kinds that readdir gives are packed into a
 * listing, named by the alias table and sorted into the map. The map holds views of the table's
 * texts, not of the listing, so the listing may go once the map is built. The table also remembers
 * names that have left the directory, so the map alone decides what is present.
 */
#include "machine/names/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/names/chunk_sort.h"
#include "machine/names/dos_name.h"

namespace machine {
namespace {

ListedKind KindOf(unsigned char d_type) {
  switch (d_type) {
    case DT_UNKNOWN:
      return ListedKind::kUnknown;
    case DT_DIR:
      return ListedKind::kDirectory;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return ListedKind::kSpecial;
    // Regular files and symbolic links end here, so a link to a directory is not listed as a
    // directory.
    default:
      return ListedKind::kOther;
  }
}

}  // namespace

HostListing::HostListing(const std::vector<std::string>& host_names) {
  for (const std::string& host_name : host_names) Add(host_name, ListedKind::kUnknown);
}

void HostListing::Add(std::string_view host_name, ListedKind kind) {
  text_.append(host_name);
  // Only the end is stored, as each name begins where the one before it ends: "A.TXT" and "bc"
  // give the text "A.TXTbc" with ends 5 and 7.
  ends_.push_back(text_.size());
  kinds_.push_back(kind);
}

// The views point into text_, so a later Add, which may move the text, invalidates them.
std::vector<std::string_view> HostListing::Names() const {
  std::vector<std::string_view> names;
  names.reserve(ends_.size());
  size_t begin = 0;
  for (const size_t end : ends_) {
    names.emplace_back(text_.data() + begin, end - begin);
    begin = end;
  }
  return names;
}

std::vector<DirectoryEntry> AssignDosNames(const HostListing& listing) {
  // The entries are copied into strings, so they outlive the table made here.
  return DirectoryNames(listing, std::make_shared<AliasTable>()).Entries();
}

std::vector<DirectoryEntry> AssignDosNames(const std::vector<std::string>& host_names) {
  return AssignDosNames(HostListing(host_names));
}

bool IsPlainName(std::string_view host_name) {
  // The first test is needed because IsShortName accepts lower case and IsDeviceName compares with
  // upper-case names only.
  return UpperCase(host_name) == host_name && IsShortName(host_name) && !IsDeviceName(host_name);
}

DirectoryNames::DirectoryNames(const HostListing& listing, std::shared_ptr<AliasTable> aliases)
    : aliases_(std::move(aliases)) {
  // The names come back in the order given, so index i means the same entry in `named` and in the
  // listing.
  const std::vector<NamedEntry> named = aliases_->Name(listing.Names());
  // In name order, each entry goes in where the last one went.
  std::vector<ChunkKey> order(named.size());
  for (size_t i = 0; i < order.size(); ++i) order[i].index = i;
  SortByChunks(
      order,
      [&](size_t i, size_t at) {
        const std::string_view dos_name = named[i].dos_name;
        // Taken as unsigned, bytes from 80h up sort after ASCII, which is also how the map
        // compares its keys.
        return static_cast<unsigned char>(at < dos_name.size() ? dos_name[at] : 0);
      },
      [](std::span<ChunkKey>) {});  // one host name given twice
  for (const ChunkKey& key : order)
    entries_.emplace_hint(entries_.end(), named[key.index].dos_name,
                          Present{named[key.index].host_name, listing.KindOf(key.index)});
}

void DirectoryNames::Add(std::string_view host_name, ListedKind kind) {
  // A host name that the table knows gets its earlier DOS name again, so a file deleted and made
  // anew returns under the same alias.
  for (const NamedEntry& entry : aliases_->Name({host_name}))
    entries_.insert_or_assign(entry.dos_name, Present{entry.host_name, kind});
}

void DirectoryNames::Remove(std::string_view host_name) {
  const auto dos_name = aliases_->DosNameOf(host_name);
  if (!dos_name) return;
  const auto found = entries_.find(*dos_name);
  // Only the present entry goes; the table keeps the name reserved.
  if (found != entries_.end() && found->second.host_name == host_name) entries_.erase(found);
}

std::optional<DirectoryEntry> DirectoryNames::Find(std::string_view component,
                                                   std::string_view dos_name) const {
  // A host word may name a case twin by its own name; a DOS name names what shows under it.
  if (component != dos_name && UpperCase(component) == dos_name) {
    // With README.TXT and readme.txt both present, the component readme.txt reaches the second
    // one, though that shows under an alias.
    if (auto exact = FindHost(component)) return exact;
  }
  const auto found = Listed(dos_name);
  if (!found) return std::nullopt;
  return DirectoryEntry{std::string(found->host_name), std::string(found->dos_name), found->kind};
}

std::optional<DirectoryEntry> DirectoryNames::FindHost(std::string_view host_name) const {
  const auto dos_name = aliases_->DosNameOf(host_name);
  if (!dos_name) return std::nullopt;
  const auto found = Listed(*dos_name);
  // The table may know a name whose entry is gone, so the map has to confirm it.
  if (!found || found->host_name != host_name) return std::nullopt;
  return DirectoryEntry{std::string(found->host_name), std::string(found->dos_name), found->kind};
}

std::optional<ListedEntry> DirectoryNames::Listed(std::string_view dos_name) const {
  const auto found = entries_.find(dos_name);
  if (found == entries_.end()) return std::nullopt;
  return ListedEntry{found->second.host_name, found->first, found->second.kind};
}

std::vector<DirectoryEntry> DirectoryNames::Entries() const {
  std::vector<DirectoryEntry> entries;
  entries.reserve(entries_.size());
  Visit([&](const ListedEntry& entry) {
    entries.push_back({std::string(entry.host_name), std::string(entry.dos_name)});
  });
  return entries;
}

std::optional<std::string> DirectoryNames::NewHostName(std::string_view dos_name) const {
  // Only the table records the new name; entries_ lacks it until Add is called.
  return aliases_->NameNewEntry(dos_name);
}

bool ScanHostNames(const std::filesystem::path& dir,
                   const std::function<void(std::string_view, ListedKind)>& take) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    // fdopendir takes over the descriptor only on success; from then on closedir closes it.
    close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") take(name, KindOf(entry->d_type));
    // readdir returns null both at the end and on an error, and only errno tells them apart, so
    // whatever `take` left there is cleared before the next read.
    errno = 0;
  }
  // Read before closedir, which may change errno.
  const bool failed = errno != 0;
  closedir(stream);
  return !failed;
}

std::optional<HostListing> ReadHostListing(const std::filesystem::path& dir) {
  HostListing listing;
  // A failure midway leaves some names already added; the partial listing is dropped.
  if (!ScanHostNames(dir, [&](std::string_view name, ListedKind kind) { listing.Add(name, kind); }))
    return std::nullopt;
  return listing;
}

}  // namespace machine

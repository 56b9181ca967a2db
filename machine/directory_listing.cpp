/*
 * Keeps the present entries of a directory as a sorted map from DOS name to host name, made of
 * views into text that the shared alias table owns. Names enter the map only by way of the table;
 * removal takes them out of the map alone, so a host name that comes back shows under its old DOS
 * name. The scan at the end reads raw host names from the directory stream.
 */
#include "machine/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/dos_name.h"

namespace machine {

std::vector<DirectoryEntry> AssignDosNames(std::vector<std::string> host_names) {
  // The table made here dies with the statement; Entries copies the text into strings before the
  // views into it go stale.
  return DirectoryNames(std::move(host_names), std::make_shared<AliasTable>()).Entries();
}

bool IsPlainName(std::string_view host_name) {
  return UpperCase(host_name) == host_name && IsShortName(host_name) && !IsDeviceName(host_name);
}

DirectoryNames::DirectoryNames(std::vector<std::string> host_names,
                               std::shared_ptr<AliasTable> aliases)
    : aliases_(std::move(aliases)) {
  for (const NamedEntry& entry : aliases_->Name(std::move(host_names)))
    entries_.emplace(entry.dos_name, entry.host_name);
}

void DirectoryNames::Add(const std::string& host_name) {
  for (const NamedEntry& entry : aliases_->Name({host_name}))
    entries_.emplace(entry.dos_name, entry.host_name);
}

void DirectoryNames::Remove(const std::string& host_name) {
  const std::string* dos_name = aliases_->DosNameOf(host_name);
  if (dos_name == nullptr) return;
  const auto found = entries_.find(*dos_name);
  // The table still answers for entries removed earlier, so the map decides whether the name shows
  // now.
  if (found != entries_.end() && found->second == host_name) entries_.erase(found);
}

std::optional<DirectoryEntry> DirectoryNames::Find(std::string_view component,
                                                   std::string_view dos_name) const {
  // A host word may name a case twin by its own name; a DOS name names what shows under it.
  if (component != dos_name && UpperCase(component) == dos_name) {
    // With README and readme both present, the word readme finds the second under its alias;
    // without a host readme, the search falls through to the entry shown as README.
    if (auto exact = FindHost(component)) return exact;
  }
  const auto found = entries_.find(dos_name);
  if (found == entries_.end()) return std::nullopt;
  return DirectoryEntry{std::string(found->second), std::string(found->first)};
}

std::optional<DirectoryEntry> DirectoryNames::FindHost(std::string_view host_name) const {
  const std::string* dos_name = aliases_->DosNameOf(host_name);
  if (dos_name == nullptr) return std::nullopt;
  const auto found = entries_.find(*dos_name);
  if (found == entries_.end() || found->second != host_name) return std::nullopt;
  return DirectoryEntry{std::string(found->second), std::string(found->first)};
}

std::vector<DirectoryEntry> DirectoryNames::Entries() const {
  std::vector<DirectoryEntry> entries;
  entries.reserve(entries_.size());
  for (const auto& [dos_name, host_name] : entries_)
    entries.push_back({std::string(host_name), std::string(dos_name)});
  return entries;
}

std::optional<std::string> DirectoryNames::NewHostName(std::string_view dos_name) const {
  return aliases_->NameNewEntry(dos_name);
}

bool ScanHostNames(const std::filesystem::path& dir,
                   const std::function<void(std::string_view)>& take) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    // The stream takes over the descriptor only when fdopendir succeeds; after that closedir
    // closes it.
    close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") take(name);
    // A null from readdir means the end or an error, and only errno tells which, so whatever
    // `take` left there is cleared before each read.
    errno = 0;
  }
  const bool failed = errno != 0;
  closedir(stream);
  return !failed;
}

std::optional<std::vector<std::string>> ReadHostNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!ScanHostNames(dir, [&](std::string_view name) { names.emplace_back(name); }))
    return std::nullopt;
  return names;
}

}  // namespace machine

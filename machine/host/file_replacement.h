// A host file written whole or not at all, so that a kill at any moment leaves either the
// file as it was or the new one, and nothing else that stays. The new contents go into a
// file without a name in the same directory; a new file then takes its name only while the
// name is free, and an existing one is replaced by a rename. A file that is there is
// locked against the other writers of this kind from before it is read until it is
// replaced, and the new one keeps its mode; a new file gets the mode that the umask gives,
// unless the writer gives the look of a file (its mode, owner and date) to take. Where the
// file system has no unnamed files, the new contents get the scratch name ".pkzip-NAME"
// beside the file (".pkzip-" and a hash of NAME where that would be too long a name), which a
// later writer of that file removes when its own writer is gone.
// Every file put in place is noted, so that the process can tell its own from others'.
// A file that is there is replaced only by contents that are on the disk already, and only
// while it is the file that was read, unchanged: a power cut leaves the one or the other
// whole, and another writer's file is never replaced. The name of a new file, and its
// data, reach the disk when the host writes them out, unless the writer asks for them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/host/plain_file.h"

namespace machine {

class FileReplacement {
 public:
  enum class Unnamed { kWhereSupported, kNever };
  explicit FileReplacement(std::filesystem::path path, Unnamed unnamed = Unnamed::kWhereSupported);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Takes the file for this writer: a file that is there is locked and read. nullopt when
  // it is taken (or when there is none); else what is wrong, as a phrase that follows the
  // file's name ("is a directory").
  // kLeft leaves the file's bytes unread: the writer reads them through old_descriptor().
  enum class Contents { kRead, kLeft };
  std::optional<std::string> Open(Contents contents = Contents::kRead);
  bool exists() const { return old_.ok(); }
  // The file that is there, as it was when taken; while exists().
  const struct stat& found() const { return old_stat_; }
  const std::vector<uint8_t>& contents() const { return contents_; }
  int old_descriptor() const { return old_.get(); }
  // With kLeft: whether the file, open at the descriptor, still holds the bytes that were
  // read from it, asked when it was touched since (a new date, say) and not written; a file
  // touched without it counts as changed.
  void SameBytesBy(std::function<bool(int fd)> same) { same_bytes_ = std::move(same); }

  // The new contents get the mode, the owner (where this writer may give it) and the
  // modification time of that file, in place of those of the file that is there. Before Write.
  void TakeLookOf(const struct stat& file) { look_ = file; }

  // The new contents and their name are on the disk by the time Place returns. Before Place.
  void CommitWhenPlaced() { commit_when_placed_ = true; }

  // Writes the new contents, not yet under the file's name, and reads them back as they
  // now stand on the disk into `written`.
  std::optional<std::string> Write(std::span<const uint8_t> bytes, std::vector<uint8_t>& written);

  // Write in steps: Begin makes the file for the new contents, which the writer writes
  // through new_descriptor() (and may read back from it), and Finish ends them.
  std::optional<std::string> Begin();
  int new_descriptor() const { return new_.get(); }
  std::optional<std::string> Finish();

  enum class Placed { kDone, kTaken, kFailed };
  // Gives the written contents the file's name. kTaken: there was no file at Open, and
  // another writer has made one since; nothing was changed, and the writer starts again.
  // kFailed, with why, also when the file that was there changed since it was read.
  Placed Place(std::string& why);

 private:
  std::optional<std::string> FreeScratchName();
  std::optional<std::string> PlaceUnnamed(bool& taken);
  std::optional<std::string> PlaceScratch(bool& taken);
  // Whether the name still names the file that was read, as it was read.
  bool OldStands() const;
  std::optional<std::string> CommitNew() const;

  std::filesystem::path path_;
  std::filesystem::path scratch_;
  Unnamed unnamed_;
  Descriptor old_;  // the file that is there, locked
  struct stat old_stat_ = {};
  std::optional<struct stat> look_;
  std::vector<uint8_t> contents_;
  bool read_ = false;  // contents_ holds the file's bytes
  std::function<bool(int fd)> same_bytes_;
  Descriptor new_;          // the new contents, locked
  bool named_new_ = false;  // they lie under the scratch name
  bool commit_when_placed_ = false;
};

// The files that FileReplacement put in place in this process, counted from its start: a
// mark is the count at a moment, and a file was put in place since when it is one of the
// last few placed after it.
uint64_t PlacementMark();
bool PlacedSince(uint64_t mark, const struct stat& file);

}  // namespace machine

// Words and settings as a Linux shell gives them: a host path that names an existing file or
// directory, relative to the host's working directory or absolute, blanks and case as they
// stand, and the DOS form that names the same entry on the machine, under the names that the
// machine shows for it (its aliases).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "machine/drives/file_system.h"

namespace machine {

// Where a host entry stands on the machine: its DOS form, or, when no drive holds it (or
// none within the 63 characters of a DOS directory), the directory that a drive of its own
// is to stand for and the entry's form below that drive's root.
struct HostPlace {
  std::string dos;  // empty when no drive holds the entry
  std::filesystem::path outside_dir;
  std::string below_outside;  // "NAME.ARC", "*.*" for a directory, "" for the directory itself
};

// A word that names an existing host file or directory: a file is its DOS path, a directory
// the specification of everything in it ("DIR\*.*"). A relative word gives a relative DOS
// path when that names the same entry ("x.arc" is X.ARC, "../sub" is ..\SUB\*.*), any other
// an absolute one with its drive (the drive whose root lies nearest). Nullopt for a word that
// names no such entry: a DOS specification, which stands as it is.
std::optional<HostPlace> PlaceOfHostWord(const FileSystem& drives, std::string_view word,
                                         const std::filesystem::path& host_cwd);

// A setting that names an existing host directory by an absolute path: its absolute DOS path
// ("D:\WORK", "D:" for a drive's root). Nullopt for any other value.
std::optional<HostPlace> PlaceOfHostDirectory(const FileSystem& drives, std::string_view value);

}  // namespace machine

/*
 * Resolves a typed command name to a program. FindProgram tries the machine's own programs first,
 * then walks the PATH setting from left to right and stops at the first directory where FindIn
 * matches a candidate name. Candidates and file names are compared in lower case.
 */
#include "tools/program_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tools {
namespace {

namespace fs = std::filesystem;

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The file names, in lower case, that a typed name stands for, the likeliest first.
std::vector<std::string> CandidatesOf(std::string_view name) {
  const std::string lower = LowerCase(name);
  // "PKZIP.EXE" gives "pkzip.exe", then "pkzip"; the length test keeps a bare ".exe" from yielding
  // an empty name.
  for (const char* suffix : {".com", ".exe"}) {
    if (lower.size() > 4 && lower.ends_with(suffix))
      return {lower, lower.substr(0, lower.size() - 4)};
  }
  return {lower, lower + ".com", lower + ".exe"};
}

bool IsProgramFile(const fs::path& path) {
  // stat follows symbolic links, so a link to an executable file counts.
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

std::optional<fs::path> FindIn(const fs::path& dir, const std::vector<std::string>& candidates) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  // Directory order is unspecified; sorting makes the choice between "Foo" and "foo" repeatable.
  std::sort(entries.begin(), entries.end());
  // Candidates form the outer loop, so their rank outweighs the order of the entries.
  for (const std::string& candidate : candidates) {
    for (const fs::path& entry : entries) {
      if (LowerCase(entry.filename().string()) == candidate && IsProgramFile(entry)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FoundProgram> FindProgram(std::string_view name,
                                        std::span<const machine::OwnProgram> own_programs,
                                        std::string_view path_setting) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  if (const machine::OwnProgram* own = machine::FindOwnProgram(own_programs, name))
    return FoundProgram{own, {}};
  const std::vector<std::string> candidates = CandidatesOf(name);
  while (!path_setting.empty()) {
    const size_t end = std::min(path_setting.find(':'), path_setting.size());
    const fs::path dir(path_setting.substr(0, end));
    // Drops the entry and its colon; the last entry has no colon, so the minimum keeps the removal
    // within the text.
    path_setting.remove_prefix(std::min(end + 1, path_setting.size()));
    if (!dir.is_absolute()) continue;
    if (auto found = FindIn(dir, candidates)) return FoundProgram{nullptr, *found};
  }
  return std::nullopt;
}

}  // namespace tools

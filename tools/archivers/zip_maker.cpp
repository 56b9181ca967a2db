#include "tools/archivers/zip_maker.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "tools/archivers/host_program.h"
#include "tools/archivers/zip_check.h"
#include "tools/archivers/zip_directory.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

// A name beside `near` that nothing uses yet.
fs::path FreshName(const fs::path& near, const std::string& stem, const std::string& suffix) {
  for (unsigned n = 0;; ++n) {
    fs::path candidate =
        near / (stem + std::to_string(getpid()) + "-" + std::to_string(n) + suffix);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
  }
}

// Removes what it holds when it goes out of scope.
struct Scratch {
  std::vector<fs::path> paths;
  ~Scratch() {
    std::error_code error;
    for (const fs::path& path : paths) fs::remove_all(path, error);
  }
};

// Puts the file into the staging directory under its DOS name, keeping its date.
bool Stage(const ZipInput& input, const fs::path& staging, std::string& why) {
  const fs::path staged = staging / input.dos_name;
  std::error_code error;
  fs::create_hard_link(input.host_path, staged, error);
  if (!error) return true;
  fs::copy_file(input.host_path, staged, error);
  if (!error) fs::last_write_time(staged, fs::last_write_time(input.host_path, error), error);
  if (error) why = error.message();
  return !error;
}

// Whether the ZIP holds every member that the old one held and every file added, each with
// its CRC-32 and size: nothing that zip was given may be missing from what it made.
bool HoldsEverything(const fs::path& zip, const std::map<std::string, ZipEntry>& held,
                     const std::vector<const ZipInput*>& added, std::string& why) {
  const auto entries = ReadZipDirectory(zip);
  if (!entries) {
    why = "cannot be read";
    return false;
  }
  std::map<std::string, ZipEntry> made;
  for (const ZipEntry& entry : *entries) made[Upper(entry.name)] = entry;
  auto holds = [&](const std::string& name, const ZipEntry& wanted) {
    const auto found = made.find(Upper(name));
    return found != made.end() && found->second.crc32 == wanted.crc32 &&
           found->second.size == wanted.size;
  };
  for (const auto& [name, entry] : held) {
    if (!holds(name, entry)) {
      why = "lacks " + entry.name + " of the old one";
      return false;
    }
  }
  for (const ZipInput* input : added) {
    const auto digest = DigestFile(input->host_path);
    if (!digest || !holds(input->dos_name, *digest)) {
      why = "lacks " + input->dos_name;
      return false;
    }
  }
  return true;
}

}  // namespace

int MakeZip(const ZipJob& job, std::vector<std::string>& problems) {
  if (job.inputs.empty()) {
    problems.push_back("no files to add");
    return zip_exit::kNothingToDo;
  }
  std::error_code error;
  const bool zip_exists = fs::exists(job.zip, error);
  std::map<std::string, ZipEntry> held;
  if (zip_exists) {
    const auto entries = ReadZipDirectory(job.zip);
    if (!entries) {
      problems.push_back(job.zip.string() + ": not a ZIP file that can be read");
      return zip_exit::kFailed;
    }
    for (const ZipEntry& entry : *entries) held[Upper(entry.name)] = entry;
  }

  std::vector<const ZipInput*> to_add;
  for (const ZipInput& input : job.inputs) {
    const auto found = held.find(Upper(input.dos_name));
    if (found == held.end()) {
      to_add.push_back(&input);
      continue;
    }
    const auto digest = DigestFile(input.host_path);
    if (!digest || digest->crc32 != found->second.crc32 || digest->size != found->second.size) {
      problems.push_back(input.dos_name + ": the ZIP already holds a different " +
                         found->second.name);
      return zip_exit::kConflict;
    }
  }

  if (!to_add.empty()) {
    Scratch scratch;
    const fs::path staging = FreshName(job.inputs.front().host_path.parent_path(), ".pkzip-", "");
    fs::create_directory(staging, error);
    if (error) {
      problems.push_back("cannot make a staging directory: " + error.message());
      return zip_exit::kFailed;
    }
    scratch.paths.push_back(staging);
    const fs::path building = FreshName(job.zip.parent_path(), ".pkzip-", ".zip");
    scratch.paths.push_back(building);
    if (zip_exists) {
      fs::copy_file(job.zip, building, error);
      if (error) {
        problems.push_back(job.zip.string() + ": cannot copy: " + error.message());
        return zip_exit::kFailed;
      }
    }
    // zip keeps its scratch file in the staging directory; "./" keeps a name that begins
    // with "-" from reading as an option.
    std::vector<std::string> argv{
        "zip", "-q", "-k", "-X", "-b", staging.string(), building.string()};
    for (const ZipInput* input : to_add) {
      std::string why;
      if (!Stage(*input, staging, why)) {
        problems.push_back(input->dos_name + ": cannot stage: " + why);
        return zip_exit::kFailed;
      }
      argv.push_back("./" + input->dos_name);
    }
    const int status = RunHostProgram(argv, staging);
    if (status != 0) {
      problems.push_back("zip failed with exit code " + std::to_string(status));
      return zip_exit::kFailed;
    }
    // Tested here rather than by zip -T, which runs a shell and unzip for it.
    if (const auto fault = ZipFault(building)) {
      problems.push_back("the ZIP that zip built fails its test: " + *fault);
      return zip_exit::kFailed;
    }
    if (std::string why; !HoldsEverything(building, held, to_add, why)) {
      problems.push_back("the ZIP that zip made " + why);
      return zip_exit::kFailed;
    }
    fs::rename(building, job.zip, error);
    if (error) {
      problems.push_back(job.zip.string() + ": cannot replace: " + error.message());
      return zip_exit::kFailed;
    }
  }

  if (job.move) {
    for (const ZipInput& input : job.inputs) {
      fs::remove(input.host_path, error);
      if (error) {
        problems.push_back(input.dos_name +
                           ": in the ZIP, but cannot be removed: " + error.message());
        return zip_exit::kFailed;
      }
    }
  }
  return zip_exit::kDone;
}

}  // namespace tools

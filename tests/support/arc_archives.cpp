/*
 * Builds test archives with the host's arc and turns directories and ZIP files into maps that
 * tests can compare. Members, either given or generated from a seed, are written to a scratch
 * directory, packed there and copied to their destination. The functions share no state, and their
 * scratch directories last only for the call.
 */
#include "tests/support/arc_archives.h"

#include <random>
#include <stdexcept>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

void MakeArc(const fs::path& archive, const Members& members, std::time_t when,
             const std::string& zone) {
  TempDir scratch;
  const auto stamp =
      fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when));
  std::vector<std::string> arguments{"a", "OUT.ARC"};
  for (const auto& [name, content] : members) {
    // The time is set after the write, because writing would set it to the present.
    fs::last_write_time(scratch.Write(name, content), stamp);
    arguments.push_back(name);
  }
  ProcessRun run{.program = "/usr/bin/arc", .arguments = arguments, .cwd = scratch.path()};
  if (!zone.empty()) run.environment["TZ"] = zone;
  const ProcessResult made = RunHostProgram(run);
  // The check precedes the copy, so a failed run leaves an existing archive as it was.
  if (made.exit_code != 0) throw std::runtime_error("arc failed: " + made.out + made.err);
  fs::create_directories(archive.parent_path());
  fs::copy_file(scratch.path() / "OUT.ARC", archive, fs::copy_options::overwrite_existing);
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
}

Members SeededMembers(uint32_t seed, int count) {
  static const char* const kWords[] = {"archive", "member", "shelf", "dos",  "zip",
                                       "board",   "file",   "old",   "tune", "game"};
  // The standard fixes the numbers this generator yields, and plain remainders keep them so; a
  // library's distributions could differ between platforms.
  std::mt19937 random(seed);
  Members members;
  for (int i = 0; i < count; ++i) {
    std::string text;
    // Between 20 and 419 words.
    const size_t words = 20 + random() % 400;
    for (size_t w = 0; w < words; ++w) text += std::string(kWords[random() % 10]) + " ";
    members.emplace_back("M" + std::to_string(seed) + "_" + std::to_string(i) + ".TXT", text);
  }
  return members;
}

std::map<std::string, std::string> TreeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(entry.path(), dir).string();
    tree[relative] = entry.is_directory() ? "/" : ReadFile(entry.path());
  }
  return tree;
}

std::map<std::string, std::string> Unzipped(const fs::path& zip) {
  TempDir out;
  // The exit code is not looked at: when nothing is unpacked, the directory stays empty and so
  // does the map.
  RunHostProgram(
      {.program = "/usr/bin/unzip", .arguments = {"-q", zip.string(), "-d", out.path().string()}});
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(out.path()))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), out.path()).string()] = ReadFile(entry.path());
  return files;
}

}  // namespace testing_support

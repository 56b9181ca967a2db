// Moves files into a ZIP with Info-ZIP zip: the new ZIP is built and tested beside the old
// one and replaces it only when whole, members are stored under their DOS names, and a
// member that the ZIP already holds with other content is never replaced.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

struct ZipInput {
  std::string dos_name;  // the name the member gets, as DOS shows the file
  std::filesystem::path host_path;
};

struct ZipJob {
  std::filesystem::path zip;  // host path of the ZIP, which may not exist yet
  std::vector<ZipInput> inputs;
  bool move = false;  // delete the inputs once the ZIP holds them
};

// Exit codes of the zipper.
namespace zip_exit {
inline constexpr int kDone = 0;
inline constexpr int kNothingToDo = 12;
inline constexpr int kConflict = 16;
inline constexpr int kFailed = 18;
}  // namespace zip_exit

// Does the job; problems get one line each. Returns one of zip_exit.
int MakeZip(const ZipJob& job, std::vector<std::string>& problems);

}  // namespace tools

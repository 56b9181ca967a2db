// ZIPs as Python's zipfile reads them, a reader independent of vort's writer: for many
// directories at once, in one run of Python.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ZipRead {
  std::string error;  // why zipfile could not read it (with its size); empty when it could
  std::map<std::string, std::string> members;  // name -> SHA-256 of its bytes, in hex
};

// The member names of a ZIP as zipfile reads them, sorted.
std::vector<std::string> ZipNames(const std::filesystem::path& zip);

// Every file named *.ZIP in each directory, by its name, one map for each directory.
std::vector<std::map<std::string, ZipRead>> ReadZips(
    const std::vector<std::filesystem::path>& directories);

}  // namespace testing_support

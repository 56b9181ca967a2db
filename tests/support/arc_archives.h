// Archives made by Debian's arc, from members of the test's choosing, and a picture of a
// directory tree to tell what a run touched.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, content

// 1993-04-05 06:07:08 UTC.
inline constexpr std::time_t kMemberTime = 733990028;

// Makes the archive with `arc a`, its members dated `when`, which arc writes as local time
// of the zone (by default the test's own). Throws when arc fails.
void MakeArc(const std::filesystem::path& archive, const Members& members,
             std::time_t when = kMemberTime, const std::string& zone = "");

// Members of text drawn from the seed: `count` members named M<seed>_<i>.TXT, so that the
// members of two archives made from two seeds never share a name.
Members SeededMembers(uint32_t seed, int count);

// Every entry below the directory by its relative path: a file's bytes, a directory's "/".
std::map<std::string, std::string> TreeOf(const std::filesystem::path& dir);

// The members that unzip takes out of a ZIP, by name; empty when it is no ZIP.
std::map<std::string, std::string> Unzipped(const std::filesystem::path& zip);

}  // namespace testing_support

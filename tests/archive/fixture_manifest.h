// The fixtures' manifest: what an independent extractor made of each real archive.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace archive_test {

struct ManifestRow {
  std::string archive;  // path under the fixtures directory
  std::string tool;
  int exit_code = 0;
  std::string member;  // path as the tool wrote it
  uint64_t size = 0;
  std::string sha256_prefix;
  std::string date_time;  // "YYYY-MM-DD HH:MM:SS", the DOS words read as UTC
};

inline std::vector<ManifestRow> ReadManifest() {
  std::ifstream in(std::string(VORT_FIXTURES) + "/MANIFEST.tsv");
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestRow row;
    std::string exit_code, size;
    std::getline(fields, row.archive, '\t');
    std::getline(fields, row.tool, '\t');
    std::getline(fields, exit_code, '\t');
    std::getline(fields, row.member, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, row.sha256_prefix, '\t');
    std::getline(fields, row.date_time, '\t');
    row.exit_code = std::stoi(exit_code);
    row.size = size == "-" ? 0 : std::stoull(size);  // "-": the tool left no member
    rows.push_back(row);
  }
  return rows;
}

}  // namespace archive_test

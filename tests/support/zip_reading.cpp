/*
 * Has Python's zipfile read archives and turns its printed lines into C++ containers. Paths go to
 * the script as arguments, so they need no quoting inside its text.
 */
#include "tests/support/zip_reading.h"

#include <sstream>
#include <stdexcept>

#include "tests/support/lines.h"
#include "tests/support/run_process.h"

namespace testing_support {

std::vector<std::string> ZipNames(const std::filesystem::path& zip) {
  return SortedLines(
      RunHostProgram({.program = "/usr/bin/python3",
                      .arguments = {"-c",
                                    "import sys, zipfile\n"
                                    "for n in zipfile.ZipFile(sys.argv[1]).namelist():"
                                    " print(n)",
                                    zip.string()}})
          .out);
}

// One Python run serves all directories. An exception in one ZIP becomes an "error" line, its
// blanks and line breaks folded to single spaces so that it stays one field, and the loop goes on
// with the next ZIP.
std::vector<std::map<std::string, ZipRead>> ReadZips(
    const std::vector<std::filesystem::path>& directories) {
  // Lines of tab-separated fields: directory number, ZIP name, then "error" and why, or
  // "member", its name and its hash.
  std::vector<std::string> arguments = {
      "-c",
      "import sys, zipfile, pathlib, hashlib\n"
      "for n, d in enumerate(sys.argv[1:]):\n"
      "  for p in sorted(pathlib.Path(d).glob('*.ZIP')):\n"
      "    try:\n"
      "      with zipfile.ZipFile(p) as z:\n"
      "        rows = [(i.filename, hashlib.sha256(z.read(i)).hexdigest()) for i in z.infolist()]\n"
      "    except Exception as e:\n"
      "      why = '%s: %s (%d bytes)' % (type(e).__name__, e, p.stat().st_size)\n"
      "      print(n, p.name, 'error', ' '.join(why.split()), sep='\\t')\n"
      "      continue\n"
      "    print(n, p.name, 'read', sep='\\t')\n"
      "    for name, hash in rows:\n"
      "      print(n, p.name, 'member', name, hash, sep='\\t')\n"};
  for (const auto& directory : directories) arguments.push_back(directory.string());
  const ProcessResult listed =
      RunHostProgram({.program = "/usr/bin/python3", .arguments = arguments});
  // Unreadable ZIPs are caught inside the script, so a failing exit means that the run itself went
  // wrong.
  if (listed.exit_code != 0)
    throw std::runtime_error("python3 could not read the ZIPs: " + listed.err);
  // Sized beforehand, so a directory without ZIPs keeps its place with an empty map.
  std::vector<std::map<std::string, ZipRead>> zips(directories.size());
  std::stringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 3) continue;
    // The script numbers directories from 0 in argument order, which is the index here. Looking
    // the name up creates its entry, so a "read" line alone leaves a ZIP with no error and no
    // members.
    ZipRead& zip = zips.at(std::stoul(fields[0]))[fields[1]];
    if (fields[2] == "error" && fields.size() == 4) zip.error = fields[3];
    // A member line has five fields, such as 0, X.ZIP, member, A.TXT and the hash; if a name
    // occurs twice, the later hash stays.
    if (fields[2] == "member" && fields.size() == 5) zip.members[fields[3]] = fields[4];
  }
  return zips;
}

}  // namespace testing_support

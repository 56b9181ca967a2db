// PKZIP [-m] [-r] [-p] -eb4 -ea4 zipfile pattern...: puts the files that the patterns find
// into the ZIP; -m moves them (and then removes the directories that it emptied), -r takes
// them from the subdirectories too, -p names them by their paths from the pattern's
// directory.
#include "tools/archivers/pkzip_main.h"

#include "machine/machine.h"
#include "tools/archivers/dos_arguments.h"
#include "tools/archivers/zip_maker.h"
#include "tools/program_output.h"

namespace tools {

int PkzipMain() {
  machine::Machine& machine = machine::Dos();
  ZipJob job;
  std::vector<std::string> names;
  TreeWalk walk;
  for (const std::string& word : TailWords(machine)) {
    if (word.front() != '-') {
      names.push_back(word);
    } else if (word == "-m" || word == "-M") {
      job.move = true;
    } else if (word == "-r" || word == "-R") {
      walk.recurse = true;
    } else if (word == "-p" || word == "-P") {
      walk.paths = true;
    } else if (word.size() < 2 || (word[1] != 'e' && word[1] != 'E')) {
      ErrorLine("PKZIP: unknown option " + word);
      return 2;
    }  // -e and its compression levels: deflate at zlib's default level
  }
  if (names.size() < 2) {
    ErrorLine("PKZIP: usage: PKZIP [-m] [-r] [-p] zipfile pattern...");
    return 2;
  }
  std::string zip_name = names.front();
  if (zip_name.find('.', zip_name.find_last_of("\\/:") + 1) == std::string::npos)
    zip_name += ".ZIP";
  std::string why;
  const auto zip = NewHostPath(machine, zip_name, why);
  if (!zip) {
    ErrorLine("PKZIP: " + why);
    return zip_exit::kFailed;
  }
  job.dos_name = zip_name;
  job.zip = *zip;
  std::string patterns;
  for (size_t i = 1; i < names.size(); ++i) {
    const auto files = MatchingFiles(machine, names[i], why, walk, &job.directories);
    if (!files) {
      ErrorLine("PKZIP: " + why);
      return zip_exit::kFailed;
    }
    job.inputs.insert(job.inputs.end(), files->begin(), files->end());
    patterns += (i > 1 ? " " : "") + names[i];
  }
  if (job.inputs.empty()) {
    ErrorLine("PKZIP: no files match " + patterns);
    return zip_exit::kNothingToDo;
  }
  // The last point where a Ctrl-C stops PKZIP: it puts the new ZIP in place whole, or fails
  // before it changes anything.
  machine.CheckBreak();
  std::vector<std::string> problems;
  const int status = MakeZip(job, problems);
  for (const std::string& problem : problems) ErrorLine("PKZIP: " + problem);
  return status;
}

}  // namespace tools

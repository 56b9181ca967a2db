// PKZIP -m -eb4 -ea4 zipfile pattern: moves the files that the pattern finds into the ZIP.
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
  for (const std::string& word : TailWords(machine)) {
    if (word.front() != '-') {
      names.push_back(word);
    } else if (word == "-m" || word == "-M") {
      job.move = true;
    } else if (word.size() < 2 || (word[1] != 'e' && word[1] != 'E')) {
      ErrorLine("PKZIP: unknown option " + word);
      return 2;
    }  // -e and its compression levels: Info-ZIP chooses its own
  }
  if (names.size() < 2) {
    ErrorLine("PKZIP: usage: PKZIP [-m] zipfile pattern...");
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
  job.zip = *zip;
  for (size_t i = 1; i < names.size(); ++i)
    for (ZipInput& input : MatchingFiles(machine, names[i])) job.inputs.push_back(std::move(input));
  // The last point where a Ctrl-C stops PKZIP before it changes anything; zip itself stops
  // at a Ctrl-C of the terminal, and PKZIP then takes away what zip left, and fails.
  machine.CheckBreak();
  std::vector<std::string> problems;
  const int status = MakeZip(job, problems);
  for (const std::string& problem : problems) ErrorLine("PKZIP: " + zip_name + ": " + problem);
  return status;
}

}  // namespace tools

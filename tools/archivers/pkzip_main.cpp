// PKZIP -m -eb4 -ea4 zipfile pattern: moves the files that the pattern finds into the ZIP.
#include <csignal>
#include <cstdio>
#include <exception>

#include "machine/host_config.h"
#include "tools/archivers/dos_arguments.h"
#include "tools/archivers/zip_maker.h"

namespace {

int Run(machine::Machine& machine) {
  tools::ZipJob job;
  std::vector<std::string> names;
  for (const std::string& word : tools::TailWords(machine)) {
    if (word.front() != '-') {
      names.push_back(word);
    } else if (word == "-m" || word == "-M") {
      job.move = true;
    } else if (word.size() < 2 || (word[1] != 'e' && word[1] != 'E')) {
      std::fprintf(stderr, "PKZIP: unknown option %s\n", word.c_str());
      return 2;
    }  // -e and its compression levels: Info-ZIP chooses its own
  }
  if (names.size() < 2) {
    std::fprintf(stderr, "PKZIP: usage: PKZIP [-m] zipfile pattern...\n");
    return 2;
  }
  std::string zip_name = names.front();
  if (zip_name.find('.', zip_name.find_last_of("\\/:") + 1) == std::string::npos)
    zip_name += ".ZIP";
  std::string why;
  const auto zip = tools::NewHostPath(machine, zip_name, why);
  if (!zip) {
    std::fprintf(stderr, "PKZIP: %s\n", why.c_str());
    return tools::zip_exit::kFailed;
  }
  job.zip = *zip;
  for (size_t i = 1; i < names.size(); ++i)
    for (tools::ZipInput& input : tools::MatchingFiles(machine, names[i]))
      job.inputs.push_back(std::move(input));
  std::vector<std::string> problems;
  const int status = tools::MakeZip(job, problems);
  for (const std::string& problem : problems)
    std::fprintf(stderr, "PKZIP: %s: %s\n", zip_name.c_str(), problem.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C stops zip; PKZIP itself lives on to take away what zip left, and fails.
  struct sigaction on_break {};
  on_break.sa_handler = [](int) {};
  sigaction(SIGINT, &on_break, nullptr);
  try {
    machine::Machine machine(machine::HostConfig(argc, argv));
    return Run(machine);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "PKZIP: %s\n", failure.what());
    return tools::zip_exit::kFailed;
  }
}

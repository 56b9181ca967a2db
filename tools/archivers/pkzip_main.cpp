// PKZIP -m -eb4 -ea4 zipfile pattern: moves the files that the pattern finds into the ZIP.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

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
    }  // -e and its compression levels: deflate at zlib's default level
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
  job.dos_name = zip_name;
  job.zip = *zip;
  std::string patterns;
  for (size_t i = 1; i < names.size(); ++i) {
    const auto files = tools::MatchingFiles(machine, names[i], why);
    if (!files) {
      std::fprintf(stderr, "PKZIP: %s\n", why.c_str());
      return tools::zip_exit::kFailed;
    }
    job.inputs.insert(job.inputs.end(), files->begin(), files->end());
    patterns += (i > 1 ? " " : "") + names[i];
  }
  if (job.inputs.empty()) {
    std::fprintf(stderr, "PKZIP: no files match %s\n", patterns.c_str());
    return tools::zip_exit::kNothingToDo;
  }
  std::vector<std::string> problems;
  const int status = tools::MakeZip(job, problems);
  for (const std::string& problem : problems) std::fprintf(stderr, "PKZIP: %s\n", problem.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C does not cut the ZIP short: PKZIP puts it in place whole, or fails before it
  // changes anything.
  struct sigaction on_break {};
  on_break.sa_handler = [](int) {};
  sigaction(SIGINT, &on_break, nullptr);
  try {
    machine::Machine machine(machine::HostConfig(argc, argv));
    return Run(machine);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "PKZIP: not enough memory\n");
    return tools::zip_exit::kFailed;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "PKZIP: %s\n", failure.what());  // the machine's own words
    return tools::zip_exit::kFailed;
  }
}

// The host's words: the options that vort reads before any machine exists, and the words
// that go on to the machine's command tail. Answers (--help, --version) and refusals touch
// nothing: nothing is drawn, read or written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_options.h"

namespace driver {

struct HostWords {
  // The text to print on standard output and end with status 0 (--help, --version).
  std::optional<std::string> answer;
  // The line to print on standard error and end with status 2 (a bad option).
  std::optional<std::string> refusal;
  RunOptions options;
  // The words that are no options, in their order: the command tail's words.
  std::vector<std::string> words;
};

// -h, --help, /?, --version, -n, --dry-run, -r, --recursive, anywhere among the words; "--"
// ends the options. A word that begins with "-" and is no option is a word only when it
// names an existing host file (is_host_file); else it is refused.
HostWords ReadHostWords(const std::vector<std::string>& arguments,
                        const std::function<bool(std::string_view)>& is_host_file);

}  // namespace driver

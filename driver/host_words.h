// The words that ask vort about itself instead of naming archives: --help (also -h and /?)
// and --version, each as the only word. They are answered on the host, before any machine
// exists: nothing is drawn, read or touched.
#pragma once

#include <optional>
#include <string>

namespace driver {

// The text to print for the host's arguments when they are such a word; nullopt otherwise.
std::optional<std::string> AnswerToHostWords(int argc, const char* const* argv);

}  // namespace driver

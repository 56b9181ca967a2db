// What vort prints around the lines of the archives, for the end-to-end tests.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

inline const std::string kBanner =
    "\r\n"
    "VORT    .ARC/.MD/.PAK/.ZOO to .ZIP conversion utility!   Version 1.1   89.02.12\r\n"
    "Copyright (C) 2026 the vort developers.  Free software: copy it and pass it on.\r\n"
    "\r\n";

// The line of an archive up to its "Done." or "Error.".
inline std::string Progress(const std::string& name) {
  std::string shown = name + std::string(12 - name.size(), ' ');
  const std::string ext = name.substr(name.find('.'));
  const char* action = ext == ".PAK"   ? "   Un-PAKing.     "
                       : ext == ".ZOO" ? "   Un-ZOOing.     "
                       : ext == ".MD"  ? "   Un-MDCDing.    "
                                       : "   Un-archiving.  ";
  return shown + action + "ZIPing.  Setting Date and Time.  ";
}

inline std::string Closing(int count) {
  return "\r\nFinished!    " + std::to_string(count) + " files converted.\r\n";
}

// The run's last line on standard error after archives that were not converted.
inline std::string NotConverted(int count, const std::filesystem::path& log) {
  return "vort: " + std::to_string(count) + (count == 1 ? " archive" : " archives") +
         " not converted; see " + log.string() + "\r\n";
}

}  // namespace e2e

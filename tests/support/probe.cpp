/*
 * Prints, line by line, what a program was given when it started, then ends the process with a
 * chosen exit code. Everything but the host's working directory is asked of the current machine,
 * and the output goes through its handle 1.
 */
#include "tests/support/probe.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/machine.h"

namespace testing_support {
namespace {

void Put(const std::string& text) {
  uint16_t written = 0;
  machine::Dos().Write(1, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                       written);
}

}  // namespace

void ProbeReport(bool host_process) {
  machine::Machine& dos = machine::Dos();
  const auto psp = dos.Psp();
  // The tail's length is the byte at 80h and its text starts at 81h: length 3 means 81h to 83h.
  Put("tail=[" + std::string(psp.begin() + 0x81, psp.begin() + 0x81 + psp[0x80]) + "]\n");
  std::array<uint8_t, 100> input{};
  uint16_t got = 0;
  dos.Read(0, input, got);
  Put("stdin=[" + std::string(input.begin(), input.begin() + got) + "]\n");
  if (host_process) Put("cwd=" + std::filesystem::current_path().string() + "\n");
  Put(std::string("drive=") + static_cast<char>('A' + dos.CurrentDrive()) + "\n");
  // Drives count from 1 here, but from 0 in CurrentDrive.
  for (uint8_t drive = 1; drive <= 26; ++drive) {
    std::array<uint8_t, 64> dir{};
    if (dos.GetCurrentDirectory(drive, dir) != machine::dos_error::kNone) continue;
    Put(std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" +
        reinterpret_cast<const char*>(dir.data()) + "\n");
  }
  int exit_code = 0;
  const auto block = dos.EnvironmentBlock();
  for (auto at = block.begin(); at != block.end() && *at != 0;) {
    const auto end = std::find(at, block.end(), uint8_t{0});
    const std::string entry(at, end);
    Put("env=" + entry + "\n");
    // The prefix is 11 characters long.
    if (entry.starts_with("PROBE_EXIT=")) exit_code = std::atoi(entry.c_str() + 11);
    at = end + 1;
  }
  dos.EndProcess(static_cast<uint8_t>(exit_code));
}

}  // namespace testing_support

#include "runtime/error_output.h"

#include <span>
#include <string>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/console.h"

namespace runtime {
namespace {

constexpr uint16_t kStandardError = 2;

bool IsDisplay(uint16_t handle) {
  uint16_t info = 0;
  return machine::Dos().GetDeviceInfo(handle, info) == machine::dos_error::kNone &&
         (info & machine::device_info::kIsDevice) && (info & machine::device_info::kConsoleOutput);
}

}  // namespace

void PrintErrorLine(const Text& text) {
  const machine::CallSite site(__builtin_return_address(0));
  const std::string line = std::string(text.view()) + "\r\n";
  uint16_t written = 0;  // a failed or short write is not an error of the run
  machine::Dos().Write(kStandardError,
                       std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()),
                       written);
  if (!IsDisplay(kStandardError)) return;
  // The line went onto the display past the screen, which takes its cursor afresh.
  machine::Dos().Screen().Sync();
  ResyncConsole();
}

}  // namespace runtime

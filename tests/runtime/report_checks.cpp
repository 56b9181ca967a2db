/*
 * Checks the bytes of a failure report and turns its address into a number that tests can compare
 * with a place in the code. IsReport accepts the whole output or nothing, while ReportedAddress
 * searches for the address and reads it; both leave the digits to IsAddress. ProgramOffset yields
 * the matching number for a function in the running image.
 */
#include "tests/runtime/report_checks.h"

#include <cctype>
#include <string_view>

// A symbol that the linker defines at the start of the image. Only its address has a meaning;
// there is no char to read.
extern "C" char __executable_start;

namespace runtime_test {
namespace {

// "SSSS:OOOO" in upper-case hexadecimal digits.
bool IsAddress(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 4 && !std::isdigit(static_cast<unsigned char>(text[i])) &&
        (text[i] < 'A' || text[i] > 'F'))
      return false;
  return true;
}

}  // namespace

testing::AssertionResult IsReport(const std::string& bytes, const std::string& message) {
  const std::string head = "\r\n" + message + " in module VORT     at address ";
  const size_t size = head.size() + 9 + 2;
  if (bytes.size() == size && bytes.starts_with(head) && bytes.ends_with("\r\n") &&
      IsAddress(std::string_view(bytes).substr(head.size(), 9)))
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "not a report of \"" << message << "\": " << testing::PrintToString(bytes);
}

uint32_t ProgramOffset(const void* site) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(site) -
                               reinterpret_cast<uintptr_t>(&__executable_start));
}

uint32_t ReportedAddress(const std::string& report) {
  const std::string_view lead = " at address ";
  const size_t at = report.find(lead);
  // A report without the lead gives an empty view. IsAddress then refuses it, and the || keeps
  // substr(9, 2) from running, which would throw on a view shorter than 9.
  const std::string_view address = at == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(report).substr(at + lead.size());
  if (!IsAddress(address.substr(0, 9)) || address.substr(9, 2) != "\r\n") {
    ADD_FAILURE() << "no address in the report: " << report;
    return 0;
  }
  const std::string text(address.substr(0, 9));
  // The segment goes into the upper 16 bits: "0001:0234" becomes 10234h.
  return static_cast<uint32_t>(std::stoul(text.substr(0, 4), nullptr, 16) << 16 |
                               std::stoul(text.substr(5, 4), nullptr, 16));
}

}  // namespace runtime_test

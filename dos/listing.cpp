// Listing a directory beside the search in progress: a transfer area of its own, read to the
// end, so that the search of the private search area goes on where it stood.
#include <array>

#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/services/call_site.h"

namespace dos {
void ListEntries(const std::string& spec, const int16_t& attributes,
                 std::vector<DirectoryEntry>& entries, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  machine::Machine& dos = machine::Dos();
  std::array<uint8_t, machine::dta::kSize> area{};
  uint8_t* const saved = dos.GetDta();
  dos.SetDta(area.data());
  entries.clear();
  machine::ErrorCode status = dos.FindFirst(spec.c_str(), static_cast<uint16_t>(attributes));
  const bool none =
      status == machine::dos_error::kNoMoreFiles || status == machine::dos_error::kFileNotFound;
  result = none ? 0 : static_cast<int16_t>(status);
  for (; status == machine::dos_error::kNone; status = dos.FindNext()) {
    const std::string name(reinterpret_cast<const char*>(area.data() + machine::dta::kName));
    if (name != "." && name != "..") entries.push_back({name, area[machine::dta::kAttribute]});
  }
  dos.SetDta(saved);
}

}  // namespace dos

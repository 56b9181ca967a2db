// Directory search over a private search area. The disk transfer address points at the
// area only for the duration of each search call.
#include <algorithm>
#include <array>

#include "dos/dos.h"
#include "machine/machine.h"
#include "machine/services/call_site.h"

namespace dos {
namespace {

// The find data block (machine::dta): 21 bytes of search state, then the entry found last.
using machine::dta::kAttribute;
using machine::dta::kDate;
using machine::dta::kName;
using machine::dta::kTime;
constexpr size_t kAreaSize = machine::dta::kSize;
constexpr size_t kSize = machine::dta::kSize32;
constexpr size_t kNameText = 12;

std::array<uint8_t, kAreaSize> search_area{};

uint16_t Word(size_t at) {
  return static_cast<uint16_t>(search_area[at] | search_area[at + 1] << 8);
}

// Points the disk transfer address at the search area and gives it back its value after.
class OwnTransferArea {
 public:
  OwnTransferArea() : saved_(machine::Dos().GetDta()) { machine::Dos().SetDta(search_area.data()); }
  ~OwnTransferArea() { machine::Dos().SetDta(saved_); }
  OwnTransferArea(const OwnTransferArea&) = delete;
  OwnTransferArea& operator=(const OwnTransferArea&) = delete;

 private:
  uint8_t* saved_;
};

}  // namespace

void FindFirst(const std::string& spec, const int16_t& attributes, int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  OwnTransferArea area;
  if (spec.empty()) {
    result = -1;
    return;
  }
  result = static_cast<int16_t>(
      machine::Dos().FindFirst(spec.c_str(), static_cast<uint16_t>(attributes)));
}

void FindNext(int16_t& result) {
  const machine::CallSite site(__builtin_return_address(0));
  OwnTransferArea area;
  result = static_cast<int16_t>(machine::Dos().FindNext());
}

void FoundAttribute(int16_t& attributes) { attributes = search_area[kAttribute]; }

void FoundName(std::string& name, int16_t& length) {
  if (name.size() < kNameText) {
    length = -1;
    return;
  }
  const auto first = search_area.begin() + kName;
  const auto end = std::find(first, first + kNameText, 0);
  std::copy(first, end, name.begin());
  length = static_cast<int16_t>(end - first);
}

void FoundSize(int16_t& low, int16_t& high) {
  low = static_cast<int16_t>(Word(kSize));
  high = static_cast<int16_t>(Word(kSize + 2));
}

void FoundSizeLong(int32_t& size) {
  size = static_cast<int32_t>(static_cast<uint32_t>(Word(kSize)) |
                              static_cast<uint32_t>(Word(kSize + 2)) << 16);
}

void FoundTime(int16_t& hour, int16_t& minute, int16_t& second) {
  UnpackTime(Word(kTime), hour, minute, second);
}

void FoundDate(int16_t& month, int16_t& day, int16_t& year) {
  UnpackDate(Word(kDate), month, day, year);
}

}  // namespace dos

#include "archive/arc_info_item.h"

#include <array>
#include <cstdio>

#include "archive/crc.h"
#include "archive/le_fields.h"

namespace archive {
namespace {

struct InfoItem {
  int type;
  int last_record_type;
};

// Archive information: description, creator, modifier. File information: description,
// long name, extended date and time, icon, attributes, full path. Operating system
// information: records of that system's own.
constexpr std::array kInfoItems = {
    InfoItem{20, 2},
    InfoItem{21, 5},
    InfoItem{22, 255},
};

constexpr size_t kRecordHeader = 3;

}  // namespace

std::string InfoItemProblem(int type, std::span<const uint8_t> data, uint16_t crc) {
  const InfoItem* item = nullptr;
  for (const InfoItem& known : kInfoItems) {
    if (known.type == type) item = &known;
  }
  if (item == nullptr) return "header type " + std::to_string(type) + " is no known item";
  if (data.empty()) return "information item without records";
  for (size_t at = 0; at < data.size();) {
    const size_t left = data.size() - at;
    const size_t length = left >= 2 ? Le16At(data, at) : 0;
    if (length < kRecordHeader || length > left) {
      return "information item's records do not fill it (" + std::to_string(left) +
             " bytes left at record offset " + std::to_string(at) + ")";
    }
    if (data[at + 2] > item->last_record_type) {
      return "information item holds a record of unknown type " + std::to_string(data[at + 2]);
    }
    at += length;
  }
  Crc16Arc data_crc;
  data_crc.Update(data);
  if (data_crc.value() != crc) {
    char text[80];
    std::snprintf(text, sizeof text, "information item's CRC %04Xh is not the stated %04Xh",
                  data_crc.value(), crc);
    return text;
  }
  return {};
}

}  // namespace archive

/*
 * Walks the data of a header as a run of length-prefixed records and words the first thing that
 * does not fit. One pass does both checks: each record's header is read and bounded before its
 * body is drained in chunks, and the checksum takes the bytes in stream order. An empty answer
 * lets the archive reader pass over the item.
 */
#include "archive/arc_info_item.h"

#include <algorithm>
#include <array>

#include "archive/crc.h"
#include "archive/le_fields.h"
#include "archive/member_delivery.h"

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

std::string InfoItemProblem(int type, ByteStream& data, uint16_t crc) {
  const InfoItem* item = nullptr;
  for (const InfoItem& known : kInfoItems) {
    if (known.type == type) item = &known;
  }
  if (item == nullptr) return "header type " + std::to_string(type) + " is no known item";
  const uint64_t size = data.left();
  if (size == 0) return "information item without records";
  Crc16Arc data_crc;
  for (uint64_t at = 0; at < size;) {
    const uint64_t left = size - at;
    std::array<uint8_t, kRecordHeader> head{};
    const bool whole = data.Read(std::span(head).first(std::min<uint64_t>(left, kRecordHeader)));
    // A failed or one-byte read counts as length 0, which the next check rejects. With 10 bytes
    // left, 10 is the longest length accepted; 11 overruns the data and 2 is less than the
    // record's own header.
    const uint64_t length = whole && left >= 2 ? Le16At(head, 0) : 0;
    if (length < kRecordHeader || length > left) {
      return "information item's records do not fill it (" + std::to_string(left) +
             " bytes left at record offset " + std::to_string(at) + ")";
    }
    if (head[2] > item->last_record_type) {
      return "information item holds a record of unknown type " + std::to_string(head[2]);
    }
    // Length is at least 3 and fits what is left, so all of `head` came from the stream.
    data_crc.Update(head);
    for (uint64_t rest = length - kRecordHeader; rest > 0;) {
      const auto chunk = data.Take(static_cast<size_t>(std::min<uint64_t>(rest, kSourceBuffer)));
      if (chunk.empty()) return "information item cannot be read";
      data_crc.Update(chunk);
      rest -= chunk.size();
    }
    at += length;
  }
  if (data_crc.value() != crc)
    return "information item: bad CRC " + Hex4(data_crc.value()) + ", the header states " +
           Hex4(crc);
  return {};
}

}  // namespace archive

#include "archive/crush.h"

#include <algorithm>
#include <array>
#include <memory>

#include "archive/bit_reader.h"

namespace archive {

namespace {

constexpr int kTableSize = 8192;
constexpr int kEndCode = 256;
constexpr int kFirstString = 257;
constexpr int kWindow = 500;        // symbols looked back on to choose the code layout
constexpr int kManyStrings = 375;   // strings in the window that switch off the literal flag
constexpr uint8_t kUsedLately = 4;  // usage of a string just decoded (and its prefixes)
constexpr uint8_t kNewEntryUsage = 2;

class CrushDecoder {
 public:
  explicit CrushDecoder(ByteStream& packed) : bits_(packed) {
    for (int i = 0; i < 256; ++i) entries_[size_t(i)] = {-1, static_cast<uint8_t>(i)};
  }

  std::string Run(ByteOut& out) {
    while (true) {
      int symbol = 0;
      if (!ReadSymbol(symbol)) return "data ends before the end code";
      if (symbol == kEndCode) return {};
      if (symbol > count_ || symbol >= kTableSize || (previous_ < 0 && symbol >= 256)) {
        return "code " + std::to_string(symbol) + " is not in the table of " +
               std::to_string(count_);
      }
      MarkUsed(symbol < count_ ? symbol : previous_);
      TrackLayout(symbol >= 256);
      if (previous_ >= 0) AddString(symbol);
      previous_ = symbol;
      if (std::string error = Emit(symbol, out); !error.empty()) return error;
      if (count_ - kFirstString >= next_widening_) {
        ++width_;
        next_widening_ = LayoutLimit();
      }
    }
  }

 private:
  struct Entry {
    int16_t prefix;
    uint8_t byte;
  };

  // With the literal flag, a 0 bit precedes an 8-bit literal and a 1 bit a string code of
  // `width_` bits (less 256); without it every code has `width_` bits and literals come
  // with their bits inverted.
  bool ReadSymbol(int& symbol) {
    uint32_t value = 0;
    if (literal_flag_) {
      uint32_t is_string = 0;
      if (!bits_.Read(1, is_string)) return false;
      if (!bits_.Read(is_string ? width_ : 8, value)) return false;
      symbol = static_cast<int>(is_string ? value + 256 : value);
      return true;
    }
    if (!bits_.Read(width_, value)) return false;
    symbol = static_cast<int>(value < 256 ? value ^ 0xFF : value);
    return true;
  }

  int LayoutLimit() const { return (1 << width_) - (literal_flag_ ? 0 : 256); }

  void TrackLayout(bool is_string) {
    if (recent_[size_t(ring_at_)]) --recent_strings_;
    recent_[size_t(ring_at_)] = is_string;
    if (is_string) ++recent_strings_;
    ring_at_ = (ring_at_ + 1) % kWindow;
    const bool literal_flag = recent_strings_ < kManyStrings;
    if (literal_flag != literal_flag_) {
      literal_flag_ = literal_flag;
      next_widening_ = LayoutLimit();
    }
  }

  void MarkUsed(int symbol) {
    for (int steps = 0; symbol >= 0 && steps < kTableSize; ++steps) {
      usage_[size_t(symbol)] = kUsedLately;
      symbol = entries_[size_t(symbol)].prefix;
    }
  }

  uint8_t FirstByte(int symbol) const {
    for (int steps = 0; entries_[size_t(symbol)].prefix >= 0 && steps < kTableSize; ++steps) {
      symbol = entries_[size_t(symbol)].prefix;
    }
    return entries_[size_t(symbol)].byte;
  }

  // The new string is the previous one plus the first byte of this one. When the table is
  // full it takes the slot of a string little used lately: a scan from where the last one
  // stopped ages every string it passes and stops at the first that reaches 0.
  void AddString(int symbol) {
    const uint8_t byte = FirstByte(symbol < count_ ? symbol : previous_);
    int slot = count_;
    if (count_ < kTableSize) {
      ++count_;
    } else {
      int least = INT32_MAX;
      int at = scan_at_;
      do {
        if (++at == kTableSize) at = kFirstString;
        if (usage_[size_t(at)] < least) {
          slot = at;
          least = usage_[size_t(at)];
        }
      } while (--usage_[size_t(at)] != 0 && at != scan_at_);
      scan_at_ = at;
    }
    entries_[size_t(slot)] = {static_cast<int16_t>(previous_), byte};
    usage_[size_t(slot)] = kNewEntryUsage;
  }

  std::string Emit(int symbol, ByteOut& out) {
    size_t depth = 0;
    for (int at = symbol; at >= 0; at = entries_[size_t(at)].prefix) {
      if (depth == stack_.size()) return "string chain loops at code " + std::to_string(symbol);
      stack_[depth++] = entries_[size_t(at)].byte;
    }
    std::reverse(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(depth));
    if (!out.Put({stack_.data(), depth})) return "output refused";
    return {};
  }

  LsbBitReader bits_;
  std::array<Entry, kTableSize> entries_{};
  std::array<uint8_t, kTableSize> usage_{};
  std::array<uint8_t, kTableSize> stack_{};
  std::array<bool, kWindow> recent_{};
  int count_ = kFirstString;
  int previous_ = -1;
  int width_ = 1;
  int next_widening_ = 2;
  bool literal_flag_ = true;
  int recent_strings_ = 0;
  int ring_at_ = 0;
  int scan_at_ = kFirstString;
};

}  // namespace

std::string Uncrush(ByteStream& packed, ByteOut& out) {
  auto decoder = std::make_unique<CrushDecoder>(packed);
  return decoder->Run(out);
}

}  // namespace archive

#include "tools/archivers/zip_building.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/host_entry.h"
#include "tools/archivers/zip_directory.h"

namespace tools {
namespace {

// zlib's default level, which zip uses too (and with which it writes the same bytes).
constexpr int kDeflateLevel = 6;
constexpr int kMemoryLevel = 8;

struct LibzipWord {
  int code;
  const char* words;
};

constexpr std::array kLibzipWords = {
    LibzipWord{ZIP_ER_MEMORY, "not enough memory"},
    LibzipWord{ZIP_ER_NOZIP, "it is not a ZIP file"},
    LibzipWord{ZIP_ER_INCONS, "its directory does not match its members"},
    LibzipWord{ZIP_ER_MULTIDISK, "it is one part of a ZIP on several disks"},
    LibzipWord{ZIP_ER_EOF, "it ends too soon"},
    LibzipWord{ZIP_ER_CRC, "a member fails its CRC check"},
    LibzipWord{ZIP_ER_COMPRESSED_DATA, "a member's compressed data is damaged"},
    LibzipWord{ZIP_ER_COMPNOTSUPP, "a member uses a compression method that cannot be read"},
    LibzipWord{ZIP_ER_ENCRNOTSUPP, "a member is encrypted"},
    LibzipWord{ZIP_ER_NOPASSWD, "a member is encrypted"},
    LibzipWord{ZIP_ER_EXISTS, "two members have one name"},
};

std::string Words(const zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  for (const LibzipWord& word : kLibzipWords)
    if (word.code == code) return word.words;
  return "the ZIP library failed with error " + std::to_string(code);
}

// The time stamp that libzip turns into the file's DOS date and time as zip gives them: an
// odd second rounded up, the years clamped to those that DOS can hold.
std::time_t DosModified(std::time_t modified) {
  const machine::PackedDateTime packed = machine::PackHostTime(modified + (modified & 1));
  std::tm local{};
  local.tm_year = (packed.date >> 9) + 80;
  local.tm_mon = ((packed.date >> 5) & 0x0F) - 1;
  local.tm_mday = packed.date & 0x1F;
  local.tm_hour = packed.time >> 11;
  local.tm_min = (packed.time >> 5) & 0x3F;
  local.tm_sec = (packed.time & 0x1F) * 2;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Text as zip judges it for the "text" bit: no control character that text does not hold,
// and at least one character that it does.
bool IsText(std::span<const uint8_t> contents) {
  auto banned = [](uint8_t c) { return c <= 6 || (c >= 14 && c <= 25) || (c >= 28 && c <= 31); };
  auto textual = [](uint8_t c) { return c == 9 || c == 10 || c == 13 || c >= 32; };
  return std::none_of(contents.begin(), contents.end(), banned) &&
         std::any_of(contents.begin(), contents.end(), textual);
}

// Raw deflate data of the contents; nullopt when zlib fails.
std::optional<std::vector<uint8_t>> Deflate(std::span<const uint8_t> contents) {
  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(contents.size())));
  stream.next_in = const_cast<Bytef*>(contents.data());
  stream.avail_in = static_cast<uInt>(contents.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// A new member's data as it goes into the ZIP, deflated or stored, handed to libzip as
// finished member data.
struct MemberData {
  std::vector<uint8_t> deflated;  // empty when stored
  std::span<const uint8_t> data;  // what the member holds: deflated, or the contents
  ZipEntry digest;                // of the contents
  bool text = false;
  size_t read = 0;
  zip_error_t error;
};

zip_int64_t ServeMemberData(void* state, void* data, zip_uint64_t length,
                            zip_source_cmd_t command) {
  auto& member = *static_cast<MemberData*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      member.read = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const size_t n = std::min<size_t>(length, member.data.size() - member.read);
      if (n > 0) std::memcpy(data, member.data.data() + member.read, n);
      member.read += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &member.error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = member.digest.size;
      stat->comp_size = member.data.size();
      stat->crc = member.digest.crc32;
      stat->comp_method = member.deflated.empty() ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
      stat->encryption_method = ZIP_EM_NONE;
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &member.error);
      if (attributes == nullptr) return -1;
      attributes->valid |= ZIP_FILE_ATTRIBUTES_ASCII;
      attributes->ascii = member.text ? 1 : 0;
      return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&member.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE |
             zip_source_make_command_bitmap(ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(&member.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Deflates the contents, or keeps them to be stored where deflate does not make them
// smaller, as zip does.
std::unique_ptr<MemberData> Prepare(const NewMember& member) {
  auto prepared = std::make_unique<MemberData>();
  zip_error_init(&prepared->error);
  prepared->digest = Digest(member.contents);
  prepared->text = IsText(member.contents);
  prepared->data = member.contents;
  if (auto deflated = Deflate(member.contents);
      deflated && deflated->size() < member.contents.size()) {
    prepared->deflated = std::move(*deflated);
    prepared->data = prepared->deflated;
  }
  return prepared;
}

bool AddMember(zip_t* zip, const NewMember& member, MemberData& data) {
  zip_source_t* source = zip_source_function(zip, ServeMemberData, &data);
  if (source == nullptr) return false;
  // The names are the bytes of DOS names (and of host names where those are not DOS
  // names), in the DOS code page: no UTF-8 flag.
  const zip_int64_t index = zip_file_add(zip, member.name.c_str(), source, ZIP_FL_ENC_CP437);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  const auto at = static_cast<zip_uint64_t>(index);
  const zip_int32_t method = data.deflated.empty() ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  return zip_set_file_compression(zip, at, method, 0) == 0 &&
         zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_DOS, 0) == 0 &&
         zip_file_set_mtime(zip, at, DosModified(member.modified), 0) == 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildZip(std::span<const uint8_t> older,
                                             const std::vector<NewMember>& members,
                                             std::string& why) {
  std::vector<std::unique_ptr<MemberData>> data;
  for (const NewMember& member : members) data.push_back(Prepare(member));

  zip_error_t error;
  zip_error_init(&error);
  // The source owns a copy of the older ZIP: when libzip writes behind unchanged members it
  // clones the buffer and frees the fragments it shares as its own.
  void* copy = older.empty() ? nullptr : std::malloc(older.size());
  if (!older.empty() && copy == nullptr) {
    why = "not enough memory";
    return std::nullopt;
  }
  if (copy != nullptr) std::memcpy(copy, older.data(), older.size());
  zip_source_t* source = zip_source_buffer_create(copy, older.size(), 1, &error);
  if (source == nullptr) std::free(copy);
  zip_t* zip = source == nullptr ? nullptr
                                 : zip_open_from_source(
                                       source, older.empty() ? ZIP_CREATE : ZIP_CHECKCONS, &error);
  if (zip == nullptr) {
    why = Words(&error);
    if (source != nullptr) zip_source_free(source);
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_error_fini(&error);
  zip_source_keep(source);  // it takes what zip_close writes
  bool added = true;
  for (size_t i = 0; i < members.size() && added; ++i) added = AddMember(zip, members[i], *data[i]);
  if (!added || zip_close(zip) != 0) {
    why = Words(zip_get_error(zip));
    zip_discard(zip);
    zip_source_free(source);
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> written;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      zip_source_open(source) == 0) {
    written.emplace(stat.size);
    if (zip_source_read(source, written->data(), stat.size) != static_cast<zip_int64_t>(stat.size))
      written.reset();
    zip_source_close(source);
  }
  if (!written) why = Words(zip_source_error(source));
  zip_source_free(source);
  for (auto& member : data) zip_error_fini(&member->error);
  return written;
}

}  // namespace tools

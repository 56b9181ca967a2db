// SHA-256 of test data as lower-case hex (OpenSSL, for the tests only).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string Sha256Hex(std::span<const uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

inline std::string Sha256Hex(std::string_view bytes) {
  return Sha256Hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The first 16 hex digits, as the fixtures' manifest gives them.
inline std::string Sha256Prefix(std::string_view bytes) { return Sha256Hex(bytes).substr(0, 16); }
inline std::string Sha256Prefix(std::span<const uint8_t> bytes) {
  return Sha256Hex(bytes).substr(0, 16);
}

}  // namespace testing_support

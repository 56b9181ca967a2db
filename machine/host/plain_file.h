// Host files: an open descriptor that closes itself, a plain file read whole (never
// waiting on a pipe or a device), and what a failed host call means, in words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/descriptor.h"

namespace machine {

// What an errno of a file call means: "access denied", "the disk is full".
std::string ErrorWords(int error_number);

// Reads the whole of an open file, which must be a plain file. nullopt when it was; else
// what is wrong, as a phrase that follows the file's name ("is a directory", "cannot be
// read: a disk error").
std::optional<std::string> ReadOpenFile(int fd, std::vector<uint8_t>& bytes);

// Opens the plain file at path (without waiting on a pipe or a device) and reads it whole.
std::optional<std::string> ReadPlainFile(const std::filesystem::path& path,
                                         std::vector<uint8_t>& bytes);

}  // namespace machine

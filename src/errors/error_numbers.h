#pragma once

#include <cstdint>
#include <string_view>

namespace badmark {

// Run error numbers. They are part of the report and of the exit status:
// never renumber one, never reuse one.
inline constexpr std::uint16_t ERR_ILLEGAL_FUNCTION_CALL = 5;
inline constexpr std::uint16_t ERR_OVERFLOW = 6;
inline constexpr std::uint16_t ERR_OUT_OF_MEMORY = 7;
inline constexpr std::uint16_t ERR_OUT_OF_STRING_SPACE = 14;
inline constexpr std::uint16_t ERR_DEVICE_TIMEOUT = 24;
inline constexpr std::uint16_t ERR_DEVICE_FAULT = 25;
inline constexpr std::uint16_t ERR_OUT_OF_PAPER = 27;
inline constexpr std::uint16_t ERR_BAD_FILE_NAME_OR_NUMBER = 52;
inline constexpr std::uint16_t ERR_FILE_NOT_FOUND = 53;
inline constexpr std::uint16_t ERR_FILE_ALREADY_OPEN = 55;
inline constexpr std::uint16_t ERR_DEVICE_IO = 57;
inline constexpr std::uint16_t ERR_BAD_RECORD_LENGTH = 59;
inline constexpr std::uint16_t ERR_DISK_FULL = 61;
inline constexpr std::uint16_t ERR_INPUT_PAST_END = 62;
inline constexpr std::uint16_t ERR_BAD_RECORD_NUMBER = 63;
inline constexpr std::uint16_t ERR_BAD_FILE_NAME = 64;
inline constexpr std::uint16_t ERR_TOO_MANY_FILES = 67;
inline constexpr std::uint16_t ERR_DEVICE_UNAVAILABLE = 68;
inline constexpr std::uint16_t ERR_PERMISSION_DENIED = 70;
inline constexpr std::uint16_t ERR_DISK_NOT_READY = 71;
inline constexpr std::uint16_t ERR_DISK_MEDIA = 72;
inline constexpr std::uint16_t ERR_ADVANCED_FEATURE = 73;
inline constexpr std::uint16_t ERR_PATH_FILE_ACCESS = 75;
inline constexpr std::uint16_t ERR_PATH_NOT_FOUND = 76;

// The message text of a number; "Unprintable error" for one without a row.
std::string_view errorText(std::uint16_t number);

}  // namespace badmark

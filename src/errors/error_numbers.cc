/*
 * Turns a run error number into its message text by a linear search of one constant table. The
 * views returned point at string literals, so they stay valid for the whole program and a lookup
 * needs no heap.
 */
#include "errors/error_numbers.h"

namespace badmark {
namespace {

struct Row {
  std::uint16_t number;
  std::string_view text;
};

// A number added to the header needs a row here too, or its report reads "Unprintable error".
constexpr Row MESSAGES[] = {
    {ERR_ILLEGAL_FUNCTION_CALL, "Illegal function call"},
    {ERR_OVERFLOW, "Overflow"},
    {ERR_OUT_OF_MEMORY, "Out of memory"},
    {ERR_OUT_OF_STRING_SPACE, "Out of string space"},
    {ERR_DEVICE_TIMEOUT, "Device timeout"},
    {ERR_DEVICE_FAULT, "Device fault"},
    {ERR_OUT_OF_PAPER, "Out of paper"},
    {ERR_BAD_FILE_NAME_OR_NUMBER, "Bad file name or number"},
    {ERR_FILE_NOT_FOUND, "File not found"},
    {ERR_FILE_ALREADY_OPEN, "File already open"},
    {ERR_DEVICE_IO, "Device I/O error"},
    {ERR_BAD_RECORD_LENGTH, "Bad record length"},
    {ERR_DISK_FULL, "Disk full"},
    {ERR_INPUT_PAST_END, "Input past end of file"},
    {ERR_BAD_RECORD_NUMBER, "Bad record number"},
    {ERR_BAD_FILE_NAME, "Bad file name"},
    {ERR_TOO_MANY_FILES, "Too many files"},
    {ERR_DEVICE_UNAVAILABLE, "Device unavailable"},
    {ERR_PERMISSION_DENIED, "Permission denied"},
    {ERR_DISK_NOT_READY, "Disk not ready"},
    {ERR_DISK_MEDIA, "Disk-media error"},
    {ERR_ADVANCED_FEATURE, "Advanced feature unavailable"},
    {ERR_PATH_FILE_ACCESS, "Path/File access error"},
    {ERR_PATH_NOT_FOUND, "Path not found"},
};

}  // namespace

std::string_view errorText(std::uint16_t number) {
  for (const Row& row : MESSAGES) {
    // 61 gives "Disk full"; 60 has no row and falls through to the text below.
    if (row.number == number) return row.text;
  }
  return "Unprintable error";
}

}  // namespace badmark

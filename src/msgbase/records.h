#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/mbf.h"

namespace badmark {

// The status flag byte of a message marked killed.
inline constexpr std::uint8_t KILLED_FLAG = 226;

// Views over the raw bytes of a base's records. Each owns its bytes,
// exactly as read, hands them to getRecord and putRecord whole, and reads a
// field only when asked: a number field that does not fit a whole number
// reads as none, and the walk decides what that ends. Reading never
// changes a byte.

// Record 1 of the message file: the base's four figures.
class BaseHeaderRecord {
 public:
  static constexpr std::size_t LENGTH = 128;

  BaseHeaderRecord() = default;  // all zero bytes
  explicit BaseHeaderRecord(std::span<const std::uint8_t, LENGTH> bytes);

  std::span<std::uint8_t, LENGTH> bytes() { return bytes_; }
  std::span<const std::uint8_t, LENGTH> bytes() const { return bytes_; }

  // High Msg, Lo Msg, Active Msg and Ttl Callrs in that order, none where
  // a figure does not fit.
  std::array<std::optional<std::int32_t>, 4> figuresIfInRange() const;

 private:
  std::array<std::uint8_t, LENGTH> bytes_{};
};

// The bytes of a message file record where they stand (a read window's),
// read as a MessageHeaderRecord reads its own: a walk copies only the
// records it marks.
class MessageHeaderView {
 public:
  static constexpr std::size_t LENGTH = 128;

  explicit MessageHeaderView(std::span<const std::uint8_t, LENGTH> bytes)
      : bytes_(bytes) {}

  std::span<const std::uint8_t, LENGTH> bytes() const { return bytes_; }
  std::optional<std::int32_t> messageNumberIfInRange() const;
  // Views into the bytes viewed.
  std::string_view nameFieldA() const;
  std::string_view nameFieldB() const;
  std::uint8_t statusFlag() const;

 private:
  std::span<const std::uint8_t, LENGTH> bytes_;
};

// The message file record a live index entry names. Only the status flag
// is ever changed; every other byte goes back as it came.
class MessageHeaderRecord {
 public:
  static constexpr std::size_t LENGTH = MessageHeaderView::LENGTH;
  static constexpr std::size_t NAME_FIELD_LENGTH = 25;

  MessageHeaderRecord() = default;  // all zero bytes
  explicit MessageHeaderRecord(std::span<const std::uint8_t, LENGTH> bytes);

  std::span<std::uint8_t, LENGTH> bytes() { return bytes_; }
  std::span<const std::uint8_t, LENGTH> bytes() const { return bytes_; }

  // The 25 raw bytes of a name field, blanks and NULs included.
  // Views into the record, valid while it lives and is not re-read.
  std::string_view nameFieldA() const;
  std::string_view nameFieldB() const;
  std::optional<std::int32_t> messageNumberIfInRange() const;
  std::uint8_t statusFlag() const;
  void setStatusFlag(std::uint8_t flag);
  MessageHeaderView view() const { return MessageHeaderView(bytes_); }

 private:
  std::array<std::uint8_t, LENGTH> bytes_{};
};

// One record of the index file: a message file record number, live when
// above 0.
class IndexEntry {
 public:
  static constexpr std::size_t LENGTH = 4;

  IndexEntry() = default;  // all zero bytes
  explicit IndexEntry(std::span<const std::uint8_t, LENGTH> bytes);

  std::span<std::uint8_t, LENGTH> bytes() { return bytes_; }
  std::span<const std::uint8_t, LENGTH> bytes() const { return bytes_; }
  // The same bytes.
  bool operator==(const IndexEntry&) const = default;

  std::optional<std::int32_t> recordNumberIfInRange() const;
  // Stores the nearest value the number format holds.
  void setRecordNumber(std::int32_t recordNumber);

 private:
  std::array<std::uint8_t, LENGTH> bytes_{};
};

// The record lengths of a base's two files, as their record files open
// them.
inline constexpr std::int16_t MESSAGE_RECORD_LENGTH =
    MessageHeaderRecord::LENGTH;
inline constexpr std::int16_t INDEX_RECORD_LENGTH = IndexEntry::LENGTH;
// A base's index is its message file's path followed by this.
inline constexpr std::string_view INDEX_SUFFIX = ".ndx";

}  // namespace badmark

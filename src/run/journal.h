#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/base_scan.h"

namespace badmark {

// The version of the journal's records, in the "v" field of each.
inline constexpr int JOURNAL_VERSION = 1;

// A journal file: JSON Lines appended, one record a line, on the disk
// (fdatasync) when append or sync returns. Opened with O_APPEND|O_CREAT, mode
// 0644, never truncated. Any failure ends the run as a run error naming the
// journal: 61 when the disk is full or took part of a record, else the
// errno's number (57 for EIO).
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // `path` as the user gave it. A last line cut short by an earlier run
  // that stopped mid-write is ended first, so that it stays one bad line.
  void open(const std::string& path);
  // write, then sync.
  void append(const nlohmann::ordered_json& record);
  // Appends the record's line, without waiting for the disk.
  void write(const nlohmann::ordered_json& record);
  // Waits until every line written is on the disk (fdatasync).
  void sync();
  bool isOpen() const { return fd_ >= 0; }

 private:
  [[noreturn]] void fail(std::uint16_t number, std::string operation,
                         std::string reason);
  int fd_ = -1;
  std::string path_;
};

// The record of a run's start: time, version, working directory and the
// arguments after the program name.
nlohmann::ordered_json runRecord(std::span<const std::string> arguments);

// Bytes as the text a CP437 screen shows, in UTF-8, and as hex.
std::string cp437Text(std::string_view bytes);
std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string hexBytes(std::string_view bytes);
// Host bytes as text; bytes that are not UTF-8 become U+FFFD.
std::string hostText(std::string_view bytes);
// `hostPath` made absolute against the working directory `cwd` (left as
// it is when `cwd` is not known).
std::string absolutePath(const std::string& hostPath, const std::string& cwd);

// Records each mark in the journal as it is decided and syncs the journal
// once the batch is decided, before any of the batch is passed on (and so
// before its first write); passes every report on to `inner`.
class JournalingOutput final : public ScanOutput {
 public:
  JournalingOutput(Journal& journal, ScanOutput& inner)
      : journal_(journal), inner_(inner) {}

  // The base about to be scanned: its line as listed and the host paths of
  // its two files, relative to `cwd` unless absolute.
  void setBase(const std::string& listed, const std::string& hostPath,
               const std::string& indexHostPath, const std::string& cwd);

  void figure(std::string_view label, std::int32_t value) override;
  void mark(const MarkInHand& message) override;
  void entryRead(std::int32_t indexPosition) override;
  // Marks are decided a batch ahead: each batch's records cost one sync.
  bool decidesAhead() const override { return true; }
  void markDecided(const MarkInHand& message) override;
  void marksDecided() override;

 private:
  Journal& journal_;
  ScanOutput& inner_;
  std::string listed_;
  std::string host_;
  std::string indexHost_;
};

}  // namespace badmark

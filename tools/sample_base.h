#pragma once

// Writes message bases from their record layouts, for the demo, the tests
// and the benchmarks. Numbers are encoded here on their own, not through
// the program's converter, so a fault there cannot hide in the fixtures.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace badmark::sample {

// The stored 4 bytes of a whole number, nearest value, ties to even.
std::array<std::uint8_t, 4> encodeWhole(std::int32_t n);

struct Message {
  std::int32_t number = 0;
  std::string nameA;  // blank-padded to 25 bytes; longer names are cut
  std::string nameB;
  std::uint8_t statusFlag = 0;
};

struct Base {
  std::int32_t highMsg = 0;
  std::int32_t loMsg = 0;
  std::int32_t activeMsg = 0;
  std::int32_t ttlCallrs = 0;
  // Messages stand in records 2, 3, ... in this order.
  std::vector<Message> messages;
  // The index entries as record numbers (0 or negative: no message). Left
  // empty, the index names every message in order.
  std::vector<std::int32_t> index;
};

// The message file: the header record, then one record per message. Bytes
// that the program must never change hold a pattern, not zeros, so that a
// stray write shows.
std::string messageFileBytes(const Base& base);
std::string indexFileBytes(const Base& base);

// Writes `path` and `path` + ".ndx".
void writeBase(const std::string& path, const Base& base);

// A base with Lo Msg 1, Active Msg the number of messages and Ttl Callrs
// 42: the figures that small fixtures need.
Base makeBase(std::int32_t highMsg, std::vector<Message> messages,
              std::vector<std::int32_t> index = {});

// A board of one base in `dir`: "NITS" holding `nits`, the base "msgs"
// and "MSGBASES" naming it.
void writeBoard(const std::string& dir, const std::string& nits,
                const Base& base);

}  // namespace badmark::sample

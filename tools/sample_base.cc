/*
 * Builds a small message board on disk. A Base becomes two files: 128-byte records, the first a
 * header and the others one message each, and an ".ndx" file of four-byte record numbers. Both
 * store their numbers through encodeWhole(). writeBoard() adds the NITS and MSGBASES lists beside
 * the base.
 */
#include "sample_base.h"

#include <bit>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace badmark::sample {
namespace {

constexpr std::size_t RECORD = 128;
constexpr std::size_t NAME_WIDTH = 25;

void putBytes(std::string& record, std::size_t at,
              const std::array<std::uint8_t, 4>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    record[at + i] = static_cast<char>(bytes[i]);
  }
}

// Names longer than 25 bytes are cut and shorter ones padded with spaces, so no filler shows
// through the field.
void putName(std::string& record, std::size_t at, const std::string& name) {
  for (std::size_t i = 0; i < NAME_WIDTH; ++i) {
    record[at + i] = i < name.size() ? name[i] : ' ';
  }
}

// Printable filler that differs from record to record.
std::string filler(std::size_t recordNumber) {
  std::string record(RECORD, ' ');
  for (std::size_t i = 0; i < RECORD; ++i) {
    // Runs through the 90 characters from '!' to 'z'. Each record starts 7 further on than the one
    // before, so records 90 apart are alike.
    record[i] = static_cast<char>('!' + (recordNumber * 7 + i) % 90);
  }
  return record;
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open ends up here too, since writing to such a stream leaves it in error.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Stores sign and magnitude, the lowest fraction byte first and the exponent last. 300 is 9 bits
// wide, so it shifts left by 15 to 0x960000; without its top bit that is 0x160000, and the
// exponent is 152 - 15 = 0x89, giving 00 00 16 89.
std::array<std::uint8_t, 4> encodeWhole(std::int32_t n) {
  if (n == 0) return {0, 0, 0, 0};
  const bool negative = n < 0;
  // Negated in 64 bits, because INT32_MIN has no positive counterpart in 32; its magnitude is
  // 2^31.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n))
               : static_cast<std::uint64_t>(n);
  const int width = static_cast<int>(std::bit_width(magnitude));
  // The value is significand x 2^(exponent - 152), significand 24 bits wide.
  std::uint64_t significand;
  int exponent;
  if (width > 24) {
    int shift = width - 24;
    const std::uint64_t kept = magnitude >> shift;
    const std::uint64_t rest = magnitude & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // Rounds to the nearest, and a tie to the even neighbour.
    significand =
        kept + ((rest > half || (rest == half && (kept & 1))) ? 1 : 0);
    // Rounding up can carry into a 25th bit. INT32_MAX keeps 0xFFFFFF, rises to 2^24, and is
    // halved while the shift goes from 7 to 8.
    if (significand == (std::uint64_t{1} << 24)) {
      significand >>= 1;
      ++shift;
    }
    exponent = 152 + shift;
  } else {
    significand = magnitude << (24 - width);
    exponent = 152 - (24 - width);
  }
  // The top bit is set in any nonzero significand, so it is not stored, and its place holds the
  // sign.
  const auto fraction = static_cast<std::uint32_t>(significand & 0x7FFFFF);
  return {static_cast<std::uint8_t>(fraction & 0xFF),
          static_cast<std::uint8_t>((fraction >> 8) & 0xFF),
          static_cast<std::uint8_t>(((fraction >> 16) & 0x7F) |
                                    (negative ? 0x80 : 0)),
          static_cast<std::uint8_t>(exponent)};
}

std::string messageFileBytes(const Base& base) {
  std::string out = filler(1);
  putBytes(out, 0, encodeWhole(base.highMsg));
  putBytes(out, 4, encodeWhole(base.loMsg));
  putBytes(out, 8, encodeWhole(base.activeMsg));
  putBytes(out, 12, encodeWhole(base.ttlCallrs));
  for (std::size_t i = 0; i < base.messages.size(); ++i) {
    const Message& m = base.messages[i];
    // Records count from 1 and the header is the first, so message 0 goes to record 2.
    std::string record = filler(i + 2);
    putBytes(record, 1, encodeWhole(m.number));
    putName(record, 23, m.nameA);
    putName(record, 58, m.nameB);
    record[120] = static_cast<char>(m.statusFlag);
    out += record;
  }
  return out;
}

std::string indexFileBytes(const Base& base) {
  std::string out;
  // Without an index of its own, the base gets one entry per message in file order: three messages
  // give 2, 3, 4. Given entries are written unchecked, so a test can point them anywhere.
  if (base.index.empty()) {
    for (std::size_t i = 0; i < base.messages.size(); ++i) {
      const auto bytes = encodeWhole(static_cast<std::int32_t>(i + 2));
      out.append(bytes.begin(), bytes.end());
    }
    return out;
  }
  for (std::int32_t entry : base.index) {
    const auto bytes = encodeWhole(entry);
    out.append(bytes.begin(), bytes.end());
  }
  return out;
}

void writeBase(const std::string& path, const Base& base) {
  writeAll(path, messageFileBytes(base));
  writeAll(path + ".ndx", indexFileBytes(base));
}

Base makeBase(std::int32_t highMsg, std::vector<Message> messages,
              std::vector<std::int32_t> index) {
  Base base;
  base.highMsg = highMsg;
  base.loMsg = 1;
  base.activeMsg = static_cast<std::int32_t>(messages.size());
  base.ttlCallrs = 42;
  base.messages = std::move(messages);
  base.index = std::move(index);
  return base;
}

// `dir` must exist, as output streams create no folders. A failure throws and leaves the files
// already written.
void writeBoard(const std::string& dir, const std::string& nits,
                const Base& base) {
  writeAll(dir + "/NITS", nits);
  writeAll(dir + "/MSGBASES", "msgs\r\n");
  writeBase(dir + "/msgs", base);
}

}  // namespace badmark::sample

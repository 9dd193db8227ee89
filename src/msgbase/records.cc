#include "msgbase/records.h"

#include <algorithm>

namespace badmark {
namespace {

constexpr std::size_t NUMBER_LENGTH = 4;

// Base header, 128 bytes:
//   0  4  highMsg    4  4  loMsg    8  4  activeMsg    12  4  ttlCallrs
//  16  6  text      22 106  text    (neither is interpreted)
constexpr std::size_t HIGH_MSG_AT = 0;
constexpr std::size_t LO_MSG_AT = 4;
constexpr std::size_t ACTIVE_MSG_AT = 8;
constexpr std::size_t TTL_CALLRS_AT = 12;
static_assert(HIGH_MSG_AT + NUMBER_LENGTH == LO_MSG_AT &&
              LO_MSG_AT + NUMBER_LENGTH == ACTIVE_MSG_AT &&
              ACTIVE_MSG_AT + NUMBER_LENGTH == TTL_CALLRS_AT);
// The two text spans fill the rest of the record: 12 + 4 + 6 + 106 = 128.
static_assert(TTL_CALLRS_AT + NUMBER_LENGTH + 6 + 106 ==
              BaseHeaderRecord::LENGTH);

// Message header, 128 bytes; the spans between fields are opaque:
//   0  1  opaque        1  4  messageNumber    5 18  opaque
//  23 25  nameFieldA   48 10  opaque          58 25  nameFieldB
//  83 37  opaque      120  1  statusFlag     121  7  opaque
constexpr std::size_t MESSAGE_NUMBER_AT = 1;
constexpr std::size_t NAME_A_AT = 23;
constexpr std::size_t NAME_B_AT = 58;
constexpr std::size_t STATUS_FLAG_AT = 120;
constexpr std::size_t NAME_LENGTH = MessageHeaderRecord::NAME_FIELD_LENGTH;
// Each sum must land on the next field: 1 + 4 + 18 = 23, 23 + 25 + 10 = 58, 58 + 25 + 37 = 120,
// and 120 + 1 + 7 = 128.
static_assert(MESSAGE_NUMBER_AT + NUMBER_LENGTH + 18 == NAME_A_AT);
static_assert(NAME_A_AT + NAME_LENGTH + 10 == NAME_B_AT);
static_assert(NAME_B_AT + NAME_LENGTH + 37 == STATUS_FLAG_AT);
static_assert(STATUS_FLAG_AT + 1 + 7 == MessageHeaderRecord::LENGTH);

// Index entry, 4 bytes: 0 4 recordNumber.
constexpr std::size_t RECORD_NUMBER_AT = 0;
static_assert(RECORD_NUMBER_AT + NUMBER_LENGTH == IndexEntry::LENGTH);

// Does no bounds check: `at` + 3 must lie inside `bytes`. The bytes keep their stored order.
MbfSingle numberAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

// The numbers of entries and messages, decoded inline where they are the
// small whole numbers of a sound base: a walk decodes two an entry.
std::optional<std::int32_t> wholeIfInRange(MbfSingle stored) {
  if (const std::optional<std::int32_t> small = mbfSmallWhole(stored)) {
    return small;
  }
  return mbfToWholeIfInRange(stored);
}

// A view of the bytes as text; char may alias any byte, and the record
// owns the bytes for as long as the view is used.
std::string_view textAt(std::span<const std::uint8_t> bytes, std::size_t at,
                        std::size_t length) {
  // The length is passed explicitly because the field has no terminator of its own and may hold
  // NULs.
  return {reinterpret_cast<const char*>(bytes.data() + at), length};
}

}  // namespace

// The fixed-extent span demands exactly LENGTH bytes, and copying them frees the record from the
// buffer it was read into.
BaseHeaderRecord::BaseHeaderRecord(
    std::span<const std::uint8_t, LENGTH> bytes) {
  std::ranges::copy(bytes, bytes_.begin());
}

// Each figure is converted on its own, so one that does not fit leaves the other three readable.
std::array<std::optional<std::int32_t>, 4> BaseHeaderRecord::figuresIfInRange()
    const {
  return {mbfToWholeIfInRange(numberAt(bytes_, HIGH_MSG_AT)),
          mbfToWholeIfInRange(numberAt(bytes_, LO_MSG_AT)),
          mbfToWholeIfInRange(numberAt(bytes_, ACTIVE_MSG_AT)),
          mbfToWholeIfInRange(numberAt(bytes_, TTL_CALLRS_AT))};
}

MessageHeaderRecord::MessageHeaderRecord(
    std::span<const std::uint8_t, LENGTH> bytes) {
  std::ranges::copy(bytes, bytes_.begin());
}

std::optional<std::int32_t> MessageHeaderView::messageNumberIfInRange() const {
  return wholeIfInRange(numberAt(bytes_, MESSAGE_NUMBER_AT));
}

std::string_view MessageHeaderView::nameFieldA() const {
  return textAt(bytes_, NAME_A_AT, NAME_LENGTH);
}

std::string_view MessageHeaderView::nameFieldB() const {
  return textAt(bytes_, NAME_B_AT, NAME_LENGTH);
}

std::uint8_t MessageHeaderView::statusFlag() const {
  return bytes_[STATUS_FLAG_AT];
}

// The view is a temporary, but the returned text points into this record's bytes_ and so outlives
// it.
std::string_view MessageHeaderRecord::nameFieldA() const {
  return view().nameFieldA();
}

std::string_view MessageHeaderRecord::nameFieldB() const {
  return view().nameFieldB();
}

std::optional<std::int32_t> MessageHeaderRecord::messageNumberIfInRange()
    const {
  return view().messageNumberIfInRange();
}

std::uint8_t MessageHeaderRecord::statusFlag() const {
  return view().statusFlag();
}

// Changes byte 120 in memory only; the file keeps the old flag until the record's bytes are
// written.
void MessageHeaderRecord::setStatusFlag(std::uint8_t flag) {
  bytes_[STATUS_FLAG_AT] = flag;
}

IndexEntry::IndexEntry(std::span<const std::uint8_t, LENGTH> bytes) {
  std::ranges::copy(bytes, bytes_.begin());
}

std::optional<std::int32_t> IndexEntry::recordNumberIfInRange() const {
  return wholeIfInRange(numberAt(bytes_, RECORD_NUMBER_AT));
}

void IndexEntry::setRecordNumber(std::int32_t recordNumber) {
  const MbfSingle stored = wholeToMbf(recordNumber);
  std::ranges::copy(stored, bytes_.begin() + RECORD_NUMBER_AT);
}

}  // namespace badmark

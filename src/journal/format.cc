#include "journal/format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <utility>
#include <variant>

#include "errors/hex_digits.h"
#include "msgbase/cp437.h"
#include "msgbase/mark.h"

namespace badmark {
namespace {

using json = nlohmann::ordered_json;

// How a field stands in a record.
enum class Form {
  HOST_TEXT,   // bytes as they are, and key_hex; read from key_hex
  CP437_TEXT,  // bytes as CP437 characters, and key_hex; read from key_hex
  HEX,         // bytes as hex only
  TEXT,        // a plain ASCII text (an id, a letter)
  NUMBER,      // a whole number within [low, high]
  FLAG,        // true or false
};

// One key of a record, both for writing it and for reading it back.
template <typename Record>
struct Field {
  std::string_view key;
  Form form;
  std::variant<std::string Record::*, std::int64_t Record::*, bool Record::*>
      member;
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::size_t length = 0;  // bytes of a text or hex field; 0 for any
  int since = 1;           // the first version that has the key
  // A number that may be absent, and is then -1; not written when -1, so
  // that a record without it is the bytes it always was.
  bool optional = false;
};

constexpr std::int64_t I32_MIN = INT32_MIN;
constexpr std::int64_t I32_MAX = INT32_MAX;

using M = MarkRecord;
const Field<M> MARK_FIELDS[] = {
    {"run", Form::TEXT, &M::run, 0, 0, 0, 2},
    {"seq", Form::NUMBER, &M::seq, 1, INT64_MAX, 0, 2},
    {"base", Form::HOST_TEXT, &M::base},
    {"host", Form::HOST_TEXT, &M::host},
    {"index_host", Form::HOST_TEXT, &M::indexHost},
    {"index", Form::NUMBER, &M::index, 1, I32_MAX},
    {"record", Form::NUMBER, &M::record, I32_MIN, I32_MAX},
    {"message", Form::NUMBER, &M::message, I32_MIN, I32_MAX},
    {"name", Form::CP437_TEXT, &M::name},
    {"pattern", Form::FLAG, &M::pattern, 0, 0, 0, 2},
    {"field", Form::TEXT, &M::field, 0, 0, 1},
    {"field_a", Form::CP437_TEXT, &M::fieldA, 0, 0, 25},
    {"field_b", Form::CP437_TEXT, &M::fieldB, 0, 0, 25},
    {"status_before", Form::NUMBER, &M::statusBefore, 0, 255},
    {"status_after", Form::NUMBER, &M::statusAfter, 0, 255},
    {"entry_before", Form::HEX, &M::entryBefore, 0, 0, 4},
    {"entry_after", Form::HEX, &M::entryAfter, 0, 0, 4},
    {"host_length_before", Form::NUMBER, &M::hostLengthBefore, 0, INT64_MAX, 0,
     2, true},
    {"index_host_length_before", Form::NUMBER, &M::indexHostLengthBefore, 0,
     INT64_MAX, 0, 2, true},
};

using U = UndoRecord;
const Field<U> UNDO_FIELDS[] = {
    {"run", Form::TEXT, &U::run, 0, 0, 0, 2},
    {"seq", Form::NUMBER, &U::seq, 1, INT64_MAX, 0, 2},
    {"base", Form::HOST_TEXT, &U::base, 0, 0, 0, 2},
    {"index", Form::NUMBER, &U::index, 1, I32_MAX},
    {"record", Form::NUMBER, &U::record, I32_MIN, I32_MAX},
    {"restored", Form::FLAG, &U::restored},
};
// A mark decided and not made names it as an undo record does.
const Field<U> NOT_MADE_FIELDS[] = {
    {"run", Form::TEXT, &U::run, 0, 0, 0, 2},
    {"seq", Form::NUMBER, &U::seq, 1, INT64_MAX, 0, 2},
    {"base", Form::HOST_TEXT, &U::base, 0, 0, 0, 2},
    {"index", Form::NUMBER, &U::index, 1, I32_MAX},
    {"record", Form::NUMBER, &U::record, I32_MIN, I32_MAX},
};

std::string hexKey(std::string_view key) { return std::string(key) + "_hex"; }

// Each byte's two hex digits, in order.
constexpr std::array<char, 512> HEX_PAIRS = [] {
  std::array<char, 512> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = LOWER_HEX_DIGITS[byte >> 4];
    pairs[2 * byte + 1] = LOWER_HEX_DIGITS[byte & 0xF];
  }
  return pairs;
}();

// A record's line built as text, a key at a time: the bytes that the JSON
// library's compact dump of the same object gives, without building the
// object (a mark's record is formed once per mark). Each piece is copied
// through a pointer into room made ahead in `out`, which is cut to the
// bytes written when the line ends: a piece is one copy, not a call into
// the string.
class Line {
 public:
  // Starts the record of `type` in `out`, whose room is reused.
  Line(std::string& out, const char* type) : out_(out), apart_(false) {
    put('{');
    key("v");
    number(JOURNAL_VERSION);
    key("type");
    text(type);
  }
  // Fields formed apart into `out`, each with the comma before it, to be
  // put into a line after its first field as they stand.
  static Line apart(std::string& out) { return Line(out); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() { out_.resize(used_); }

  void end() {
    put('}');
    out_.resize(used_);
  }
  void formed(std::string_view fields) { put(fields); }

  void key(std::string_view key, std::string_view suffix = "") {
    char* to = room(key.size() + suffix.size() + 4);
    if (apart_ || used_ > 1) *to++ = ',';
    *to++ = '"';
    to = copy(to, key);
    to = copy(to, suffix);
    *to++ = '"';
    *to++ = ':';
    used_ = static_cast<std::size_t>(to - out_.data());
  }
  // Bytes as they are. Printable ASCII is written here; anything else
  // (control codes, bytes that are not UTF-8 to replace) the library
  // writes, so that its rules hold to the byte.
  void text(std::string_view bytes) {
    if (!std::all_of(bytes.begin(), bytes.end(), printable)) {
      put(json(std::string(bytes))
              .dump(-1, ' ', false, json::error_handler_t::replace));
      return;
    }
    put('"');
    while (!bytes.empty()) bytes = plainRun(bytes);
    put('"');
  }
  // Bytes as CP437 characters: UTF-8 without a control code, which the
  // library copies as it is, but for a quote and a backslash.
  void cp437(std::string_view bytes) {
    put('"');
    while (!bytes.empty()) {
      if (printable(bytes.front())) {
        bytes = plainRun(bytes);
      } else {
        std::string glyph;
        appendCp437(glyph, static_cast<std::uint8_t>(bytes.front()));
        put(glyph);
        bytes.remove_prefix(1);
      }
    }
    put('"');
  }
  void hex(std::string_view bytes) {
    char* to = room(2 * bytes.size() + 2);
    *to++ = '"';
    for (const char c : bytes) {
      std::memcpy(to, &HEX_PAIRS[2 * static_cast<std::uint8_t>(c)], 2);
      to += 2;
    }
    *to++ = '"';
    used_ = static_cast<std::size_t>(to - out_.data());
  }
  void number(std::int64_t n) {
    constexpr std::size_t DIGITS = 20;  // INT64_MIN, with its sign
    char* to = room(DIGITS);
    used_ = static_cast<std::size_t>(std::to_chars(to, to + DIGITS, n).ptr -
                                     out_.data());
  }
  void flag(bool value) { put(value ? "true" : "false"); }

 private:
  explicit Line(std::string& out) : out_(out), apart_(true) {}

  static bool printable(char c) { return c >= 0x20 && c < 0x7F; }
  static char* copy(char* to, std::string_view bytes) {
    std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
  }
  // Where `n` more bytes go.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) {
      out_.resize(std::max(2 * out_.size(), used_ + n + 256));
    }
    return out_.data() + used_;
  }
  void put(std::string_view bytes) {
    copy(room(bytes.size()), bytes);
    used_ += bytes.size();
  }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  // Writes the printable bytes that start `bytes`, a quote or a backslash
  // escaped; the bytes after them.
  std::string_view plainRun(std::string_view bytes) {
    const auto end = std::find_if(bytes.begin(), bytes.end(), [](char c) {
      return !printable(c) || c == '"' || c == '\\';
    });
    const auto length = static_cast<std::size_t>(end - bytes.begin());
    put(bytes.substr(0, length));
    bytes.remove_prefix(length);
    if (!bytes.empty() && (bytes.front() == '"' || bytes.front() == '\\')) {
      put('\\');
      put(bytes.front());
      bytes.remove_prefix(1);
    }
    return bytes;
  }

  std::string& out_;
  const bool apart_;
  std::size_t used_ = 0;
};

template <typename Record>
void writeField(Line& line, const Field<Record>& f, const Record& record) {
  line.key(f.key);
  switch (f.form) {
    case Form::HOST_TEXT:
    case Form::CP437_TEXT: {
      const std::string& bytes =
          record.*std::get<std::string Record::*>(f.member);
      if (f.form == Form::CP437_TEXT) {
        line.cp437(bytes);
      } else {
        line.text(bytes);
      }
      line.key(f.key, "_hex");
      line.hex(bytes);
      break;
    }
    case Form::HEX:
      line.hex(record.*std::get<std::string Record::*>(f.member));
      break;
    case Form::TEXT:
      line.text(record.*std::get<std::string Record::*>(f.member));
      break;
    case Form::NUMBER:
      line.number(record.*std::get<std::int64_t Record::*>(f.member));
      break;
    case Form::FLAG:
      line.flag(record.*std::get<bool Record::*>(f.member));
      break;
  }
}

bool isText(Form form) {
  return form == Form::HOST_TEXT || form == Form::CP437_TEXT ||
         form == Form::TEXT;
}

// With `memo`, a text field whose value is the one it had in the last line
// is put as it was formed then.
template <typename Record, std::size_t N>
void writeFields(Line& line, const Field<Record> (&fields)[N],
                 const Record& record, FormedFields* memo = nullptr) {
  if (memo != nullptr) memo->fields.resize(N);
  for (std::size_t i = 0; i < N; ++i) {
    const Field<Record>& f = fields[i];
    if (f.optional && record.*std::get<std::int64_t Record::*>(f.member) < 0) {
      continue;
    }
    if (memo == nullptr || !isText(f.form)) {
      writeField(line, f, record);
      continue;
    }
    const std::string& value =
        record.*std::get<std::string Record::*>(f.member);
    FormedFields::Field& kept = memo->fields[i];
    if (!kept.held || kept.value != value) {
      kept.value = value;
      Line apart = Line::apart(kept.formed);
      writeField(apart, f, record);
      kept.held = true;
    }
    line.formed(kept.formed);
  }
}

std::optional<std::string> fromHex(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string& hex = value->get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

const json* member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Reads every field of `fields` that `version` has into `record`; the key
// of the first one amiss, or empty.
template <typename Record, std::size_t N>
std::string readFields(const json& in, const Field<Record> (&fields)[N],
                       int version, Record& record) {
  for (const Field<Record>& f : fields) {
    if (version < f.since) continue;
    switch (f.form) {
      case Form::HOST_TEXT:
      case Form::CP437_TEXT:
      case Form::HEX: {
        const std::string key =
            f.form == Form::HEX ? std::string(f.key) : hexKey(f.key);
        const std::optional<std::string> bytes = fromHex(member(in, key));
        if (!bytes || (f.length != 0 && bytes->size() != f.length)) {
          return key;
        }
        record.*std::get<std::string Record::*>(f.member) = *bytes;
        break;
      }
      case Form::TEXT: {
        const json* value = member(in, f.key);
        if (value == nullptr || !value->is_string() ||
            (f.length != 0 &&
             value->get_ref<const std::string&>().size() != f.length)) {
          return std::string(f.key);
        }
        record.*std::get<std::string Record::*>(f.member) =
            value->get<std::string>();
        break;
      }
      case Form::NUMBER: {
        const json* value = member(in, f.key);
        if (value == nullptr && f.optional) break;
        if (value == nullptr || !value->is_number_integer()) {
          return std::string(f.key);
        }
        // Above INT64_MAX the library stores it unsigned.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(f.high)) {
          return std::string(f.key);
        }
        const auto n = value->get<std::int64_t>();
        if (n < f.low || n > f.high) return std::string(f.key);
        record.*std::get<std::int64_t Record::*>(f.member) = n;
        break;
      }
      case Form::FLAG: {
        const json* value = member(in, f.key);
        if (value == nullptr || !value->is_boolean()) {
          return std::string(f.key);
        }
        record.*std::get<bool Record::*>(f.member) = value->get<bool>();
        break;
      }
    }
  }
  return "";
}

json header(const char* type) {
  return {{"v", JOURNAL_VERSION}, {"type", type}};
}

// Each byte's value as a hex digit, lower case as written; NOT_HEX for
// every other byte, which the library alone reads.
constexpr std::uint8_t NOT_HEX = 0x80;
constexpr std::array<std::uint8_t, 256> HEX_VALUES = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(NOT_HEX);
  for (std::size_t d = 0; d < 16; ++d) {
    values[static_cast<std::uint8_t>(LOWER_HEX_DIGITS[d])] =
        static_cast<std::uint8_t>(d);
  }
  return values;
}();

// The bytes a string holds as they are: printable ASCII but for a quote
// and a backslash.
constexpr std::array<bool, 256> PLAIN_BYTES = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Reads a line exactly as our writer forms it, key by key, or gives up at
// the first byte that differs from that form, so that the JSON library
// judges every other line. A record read here is a valid one: any value
// out of its range is left to the library too, for its report.
class FormedLine {
 public:
  explicit FormedLine(std::string_view line) : rest_(line) {}

  bool done() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }
  bool literal(std::string_view bytes) {
    if (!rest_.starts_with(bytes)) return false;
    rest_.remove_prefix(bytes.size());
    return true;
  }
  bool key(std::string_view key, std::string_view suffix = "") {
    return literal(",\"") && literal(key) && literal(suffix) && literal("\":");
  }
  // Whether `key` comes next, nothing read.
  bool nextKey(std::string_view key) const {
    return rest_.starts_with(",\"") && rest_.substr(2).starts_with(key) &&
           rest_.substr(2 + key.size()).starts_with("\":");
  }
  // A string the library would take; its value is not wanted.
  bool anyText() {
    if (!literal("\"")) return false;
    while (!rest_.empty()) {
      rest_.remove_prefix(plainLength());
      if (rest_.empty()) break;
      const auto c = static_cast<std::uint8_t>(rest_.front());
      if (c == '"') {
        rest_.remove_prefix(1);
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        rest_.remove_prefix(1);
      } else if (!utf8()) {
        return false;
      }
    }
    return false;
  }
  // A string of printable ASCII without an escape: its bytes are its value.
  bool plainText(std::string& out, std::size_t length) {
    if (!literal("\"")) return false;
    const std::size_t n = plainLength();
    if (n == rest_.size() || rest_[n] != '"') return false;
    if (length != 0 && n != length) return false;
    out.assign(rest_.data(), n);
    rest_.remove_prefix(n + 1);
    return true;
  }
  bool hex(std::string& out, std::size_t length) {
    if (!literal("\"")) return false;
    const std::size_t n = rest_.find('"');
    if (n == std::string_view::npos || n % 2 != 0 ||
        (length != 0 && n != 2 * length)) {
      return false;
    }
    out.resize(n / 2);
    // Through locals: a store through a char pointer could change any
    // member, which would then be read again at every byte.
    const char* from = rest_.data();
    char* to = out.data();
    // A digit not written as our writer writes it sets the high bit of
    // the check, read once the field's digits are done.
    unsigned amiss = 0;
    for (std::size_t i = 0; i < n / 2; ++i) {
      const std::uint8_t high =
          HEX_VALUES[static_cast<std::uint8_t>(from[2 * i])];
      const std::uint8_t low =
          HEX_VALUES[static_cast<std::uint8_t>(from[2 * i + 1])];
      amiss |= high | low;
      to[i] = static_cast<char>((high << 4) | (low & 0xF));
    }
    if ((amiss & NOT_HEX) != 0) return false;
    rest_.remove_prefix(n + 1);
    return true;
  }
  // Up to 18 digits, so that no value overflows; no "-0".
  bool number(std::int64_t& out, std::int64_t low, std::int64_t high) {
    const bool negative = literal("-");
    const auto end = std::find_if(rest_.begin(), rest_.end(),
                                  [](char c) { return c < '0' || c > '9'; });
    const auto n = static_cast<std::size_t>(end - rest_.begin());
    if (n == 0 || n > 18 || (rest_[0] == '0' && (n > 1 || negative))) {
      return false;
    }
    std::int64_t value = 0;
    std::from_chars(rest_.data(), rest_.data() + n, value);
    if (negative) value = -value;
    if (value < low || value > high) return false;
    rest_.remove_prefix(n);
    out = value;
    return true;
  }
  bool flag(bool& out) {
    if (literal("true")) {
      out = true;
    } else if (literal("false")) {
      out = false;
    } else {
      return false;
    }
    return true;
  }

 private:
  // How many bytes from here on are printable ASCII other than a quote or
  // a backslash: a string's bytes that stand for themselves.
  std::size_t plainLength() const {
    std::size_t n = 0;
    while (n < rest_.size() &&
           PLAIN_BYTES[static_cast<std::uint8_t>(rest_[n])]) {
      ++n;
    }
    return n;
  }
  // The escapes the library writes: a short one or \u00XX; other
  // \u escapes (surrogates among them) are the library's to judge.
  bool escape() {
    if (rest_.size() < 2) return false;
    if (std::string_view("\"\\/bfnrt").find(rest_[1]) !=
        std::string_view::npos) {
      rest_.remove_prefix(2);
      return true;
    }
    if (rest_.size() < 6 || !rest_.substr(1).starts_with("u00") ||
        !std::isxdigit(static_cast<unsigned char>(rest_[4])) ||
        !std::isxdigit(static_cast<unsigned char>(rest_[5]))) {
      return false;
    }
    rest_.remove_prefix(6);
    return true;
  }
  // One well-formed UTF-8 character of two to four bytes.
  bool utf8() {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint8_t>(rest_[i]);
    };
    const std::uint8_t lead = byte(0);
    std::size_t n = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (rest_.size() < n || byte(1) < low || byte(1) > high) return false;
    for (std::size_t i = 2; i < n; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    }
    rest_.remove_prefix(n);
    return true;
  }

  std::string_view rest_;
};

template <typename Record>
bool readFormedField(FormedLine& in, const Field<Record>& f, Record& record) {
  switch (f.form) {
    case Form::HOST_TEXT:
    case Form::CP437_TEXT:
      return in.anyText() && in.key(f.key, "_hex") &&
             in.hex(record.*std::get<std::string Record::*>(f.member),
                    f.length);
    case Form::HEX:
      return in.hex(record.*std::get<std::string Record::*>(f.member),
                    f.length);
    case Form::TEXT:
      return in.plainText(record.*std::get<std::string Record::*>(f.member),
                          f.length);
    case Form::NUMBER:
      return in.number(record.*std::get<std::int64_t Record::*>(f.member),
                       f.low, f.high);
    case Form::FLAG:
      return in.flag(record.*std::get<bool Record::*>(f.member));
  }
  return false;
}

// With `memo`, a text field whose bytes (its text, and its hex with its
// key) start as they did in the last line read is the value it was then:
// what is read of a field depends on its own bytes alone.
template <typename Record, std::size_t N>
bool readFormedFields(FormedLine& in, const Field<Record> (&fields)[N],
                      Record& record, FormedFields* memo) {
  if (memo != nullptr) memo->fields.resize(N);
  for (std::size_t i = 0; i < N; ++i) {
    const Field<Record>& f = fields[i];
    if (f.optional && !in.nextKey(f.key)) continue;
    if (!in.key(f.key)) return false;
    if (memo == nullptr || !isText(f.form)) {
      if (!readFormedField(in, f, record)) return false;
      continue;
    }
    std::string& value = record.*std::get<std::string Record::*>(f.member);
    FormedFields::Field& kept = memo->fields[i];
    if (kept.held && in.literal(kept.formed)) {
      value = kept.value;
      continue;
    }
    const std::string_view from = in.rest();
    if (!readFormedField(in, f, record)) return false;
    kept.formed.assign(from.substr(0, from.size() - in.rest().size()));
    kept.value = value;
    kept.held = true;
  }
  return in.literal("}") && in.done();
}

std::optional<ReadRecord> readFormedRecord(std::string_view line,
                                           FormedFields* markFields,
                                           FormedFields* undoFields) {
  FormedLine in(line);
  if (!in.literal("{\"v\":2,\"type\":\"")) return std::nullopt;
  ReadRecord out;
  out.version = 2;
  if (in.literal("mark\"")) {
    if (!readFormedFields(in, MARK_FIELDS, out.mark, markFields)) {
      return std::nullopt;
    }
    out.kind = ReadRecord::Kind::MARK;
  } else if (in.literal("undo\"")) {
    if (!in.key("time") || !in.anyText() ||
        !readFormedFields(in, UNDO_FIELDS, out.undo, undoFields)) {
      return std::nullopt;
    }
    out.kind = ReadRecord::Kind::UNDO;
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<ReadRecord> readFormedRecord(std::string_view line) {
  return readFormedRecord(line, nullptr, nullptr);
}

json runJson(const std::string& id, const std::string& time,
             const std::string& cwd, std::span<const std::string> arguments) {
  // A command line far longer than any a person types keeps only the
  // arguments that fit, so that the line stays one a reader takes.
  json args = json::array();
  std::size_t room = JOURNAL_LINE_LIMIT / 8;
  for (const std::string& argument : arguments) {
    if (argument.size() > room) break;
    room -= argument.size();
    args.push_back(argument);
  }
  json out = header("run");
  out["id"] = id;
  out["time"] = time;
  out["version"] = BADMARK_VERSION;
  out["cwd"] = cwd;
  out["args"] = args;
  return out;
}

void setMarkFields(MarkRecord& record, const Mark& mark) {
  record.index = mark.indexPosition;
  record.record = mark.recordNumber;
  record.message = mark.messageNumber;
  record.fieldA = mark.nameFieldA();
  record.fieldB = mark.nameFieldB();
  record.statusBefore = mark.statusBefore;
  record.statusAfter = mark.statusAfter;
  record.entryBefore.assign(mark.entryBefore.bytes().begin(),
                            mark.entryBefore.bytes().end());
  record.entryAfter.assign(mark.entryAfter.bytes().begin(),
                           mark.entryAfter.bytes().end());
  const auto length = [](const std::optional<std::uint64_t>& bytes) {
    return bytes ? static_cast<std::int64_t>(*bytes) : std::int64_t{-1};
  };
  record.hostLengthBefore = length(mark.messageBytesBefore);
  record.indexHostLengthBefore = length(mark.indexBytesBefore);
}

void markLine(const MarkRecord& mark, std::string& line) {
  Line out(line, "mark");
  writeFields(out, MARK_FIELDS, mark);
  out.end();
}

void markLine(const MarkRecord& mark, std::string& line, FormedFields& memo) {
  Line out(line, "mark");
  writeFields(out, MARK_FIELDS, mark, &memo);
  out.end();
}

std::string undoLine(const UndoRecord& undo, const std::string& time) {
  std::string line;
  {
    Line out(line, "undo");
    out.key("time");
    out.text(time);
    writeFields(out, UNDO_FIELDS, undo);
    out.end();
  }
  return line;
}

void undoLine(const UndoRecord& undo, const std::string& time,
              std::string& line, FormedFields& memo) {
  Line out(line, "undo");
  out.key("time");
  out.text(time);
  writeFields(out, UNDO_FIELDS, undo, &memo);
  out.end();
}

std::string notMadeLine(const UndoRecord& mark, const std::string& time) {
  std::string line;
  {
    Line out(line, "not_made");
    out.key("time");
    out.text(time);
    writeFields(out, NOT_MADE_FIELDS, mark);
    out.end();
  }
  return line;
}

json cutJson(const std::string& time) {
  json out = header("cut");
  out["time"] = time;
  return out;
}

std::string journalLine(const json& record) {
  return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

ReadRecord readRecord(std::string_view line) {
  if (std::optional<ReadRecord> formed = readFormedRecord(line)) {
    return std::move(*formed);
  }
  return readRecordByLibrary(line);
}

ReadRecord RecordReader::read(std::string_view line) {
  if (std::optional<ReadRecord> formed =
          readFormedRecord(line, &markFields_, &undoFields_)) {
    return std::move(*formed);
  }
  return readRecordByLibrary(line);
}

namespace {

// Reads JSON text event by event and keeps where the reading failed: at
// the end of the text (one past its last byte) for text that is only
// unfinished. Keeps too whether every value of a key our writer fills with
// hex digits holds nothing else, the last one perhaps begun only.
struct JsonProbe {
  std::string_view text;
  std::size_t failedAt = 0;
  bool hexHeld = true;
  bool hexValueDue = false;

  static bool isHex(std::string_view value) {
    return value.find_first_not_of("0123456789abcdefABCDEF") ==
           std::string_view::npos;
  }
  bool value() {
    hexValueDue = false;
    return true;
  }
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) {
    return value();
  }
  bool string(json::string_t& s) {
    if (hexValueDue && !isHex(s)) hexHeld = false;
    return value();
  }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return value(); }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return value(); }
  bool end_array() { return true; }
  bool key(json::string_t& k) {
    hexValueDue =
        k.ends_with("_hex") || k == "entry_before" || k == "entry_after";
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) {
    failedAt = position;
    // A hex value begun: what follows its opening quote, which holds no
    // quote (or ":" alone, stopped before the quote).
    if (hexValueDue && position == text.size() + 1) {
      const std::string_view begun = text.substr(text.rfind('"') + 1);
      if (begun != ":" && !isHex(begun)) hexHeld = false;
    }
    return false;
  }
};

JsonProbe probeJson(std::string_view line) {
  JsonProbe probe{line};
  json::sax_parse(line, &probe);
  return probe;
}

}  // namespace

bool isUnfinishedJson(std::string_view line) {
  return !line.empty() && probeJson(line).failedAt == line.size() + 1;
}

bool isCutShortLine(std::string_view line) {
  // A power cut on some file systems keeps a file's size and loses its
  // unsynced data: the append reads as what reached the disk, then NULs.
  const std::size_t last = line.find_last_not_of('\0');
  if (last == std::string_view::npos) return !line.empty();
  const std::string_view kept = line.substr(0, last + 1);
  if (!kept.starts_with(JOURNAL_START) && !JOURNAL_START.starts_with(kept)) {
    return false;
  }
  // A value our writer could not have written (a quote changed, say, so
  // that the last string never closes) is damage, not a torn write.
  const JsonProbe probe = probeJson(kept);
  return probe.failedAt == kept.size() + 1 && probe.hexHeld;
}

ReadRecord readRecordByLibrary(std::string_view line) {
  ReadRecord out;
  // Our writer never writes a key twice; the library keeps a key's last
  // value, so two records run together (the bytes between them lost) would
  // read as the second alone.
  std::vector<std::string> keys;
  std::string repeated;
  const json r = json::parse(
      line,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key &&
            repeated.empty()) {
          std::string key = parsed.get<std::string>();
          if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            repeated = std::move(key);
          } else {
            keys.push_back(std::move(key));
          }
        }
        return true;
      },
      false);
  if (r.is_discarded() || !r.is_object()) return out;
  const json* v = member(r, "v");
  if (v == nullptr || !v->is_number_integer()) return out;
  const json* type = member(r, "type");
  if (v->get<std::int64_t>() != 1 && v->get<std::int64_t>() != 2) {
    out.kind = ReadRecord::Kind::OTHER_VERSION;
    return out;
  }
  out.version = v->get<int>();
  out.kind = ReadRecord::Kind::MALFORMED;
  if (!repeated.empty()) {
    out.key = repeated;
    return out;
  }
  out.key = "type";
  if (type == nullptr || !type->is_string()) return out;
  if (*type == "run") {
    if (out.version >= 2) {
      const json* id = member(r, "id");
      if (id == nullptr || !id->is_string()) {
        out.key = "id";
        return out;
      }
    }
    out.kind = ReadRecord::Kind::RUN;
  } else if (*type == "mark") {
    out.key = readFields(r, MARK_FIELDS, out.version, out.mark);
    if (out.key.empty()) out.kind = ReadRecord::Kind::MARK;
  } else if (*type == "undo") {
    if (out.version == 1) {
      const json* line1 = member(r, "mark_line");
      if (line1 == nullptr || !line1->is_number_unsigned() ||
          line1->get<std::uint64_t>() < 1 ||
          line1->get<std::uint64_t>() > INT64_MAX) {
        out.key = "mark_line";
        return out;
      }
      out.markLine = line1->get<std::int64_t>();
    }
    out.key = readFields(r, UNDO_FIELDS, out.version, out.undo);
    if (out.key.empty()) out.kind = ReadRecord::Kind::UNDO;
  } else if (*type == "not_made" && out.version >= 2) {
    out.key = readFields(r, NOT_MADE_FIELDS, out.version, out.undo);
    if (out.key.empty()) out.kind = ReadRecord::Kind::NOT_MADE;
  } else if (*type == "cut" && out.version >= 2) {
    out.kind = ReadRecord::Kind::CUT;
  }
  return out;
}

std::string cp437Text(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) appendCp437(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    out.append(&HEX_PAIRS[2 * std::size_t{byte}], 2);
  }
  return out;
}

std::string hexBytes(std::string_view bytes) {
  return hexBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            bytes.size()));
}

void putText(json& object, const std::string& key, std::string_view bytes,
             bool cp437) {
  object[key] = cp437 ? cp437Text(bytes) : std::string(bytes);
  object[key + "_hex"] = hexBytes(bytes);
}

bool isRecord(const ReadRecord& record) {
  switch (record.kind) {
    case ReadRecord::Kind::RUN:
    case ReadRecord::Kind::MARK:
    case ReadRecord::Kind::UNDO:
    case ReadRecord::Kind::NOT_MADE:
    case ReadRecord::Kind::CUT:
      return true;
    default:
      return false;
  }
}

}  // namespace badmark

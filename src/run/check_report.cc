/*
 * Turns the facts gathered about one base into a report, as indented text for a person or as a
 * JSON object, and writes it out. reportCheckedBase picks the form, writes the finished string in
 * one go and tells whether problems were found. Both forms look problems up in one table, the text
 * taking a row's sentence and the JSON its key. A file that is missing or locked, and a run error,
 * get short JSON objects of their own, the error naming the base last passed to setBase. The
 * counts and samples arrive ready-made in BaseFacts; no base file is read here.
 */
#include "run/check_report.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/listed_files.h"
#include "fileio/quoted_text.h"
#include "journal/format.h"
#include "msgbase/base_check.h"
#include "platform/platform.h"

namespace badmark {

// Shares its order with FIGURE_LABELS and BaseFacts::figures, and a header fault's position
// indexes it too. The report reads figures[0] as High Msg and figures[2] as Active Msg, so a
// change of order must be made in all of them together.
const char* const FIGURE_KEYS[4] = {"highMsg", "loMsg", "activeMsg",
                                    "ttlCallrs"};

namespace {

// Keys in the order written, for a person reading a line too.
using json = nlohmann::ordered_json;

const char* const FIGURE_LABELS[] = {"High Msg", "Lo Msg", "Active Msg",
                                     "Ttl Callrs"};

std::string figureText(const std::optional<std::int32_t>& figure) {
  // An empty optional is a figure that did not decode, which is not the same as 0; the words take
  // the number's place in the line.
  return figure ? std::to_string(*figure) : "(not a whole number)";
}

// Only exactly 1 takes `one`, so zero reads "0 bytes". The two forms may carry a verb as well, as
// "number is" and "numbers are" do below.
std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first few values, with "..." when there are more.
std::string listed(const Sample& sample, const char* prefix = "") {
  std::string text;
  for (const std::int64_t value : sample.first) {
    // The prefix is repeated before each value: 2 and 7 with "entry " give "entry 2, entry 7".
    text += (text.empty() ? "" : ", ") + std::string(prefix) +
            std::to_string(value);
  }
  // `count` is the full total while `first` holds only the leading values: a count of 5 with 2, 7
  // and 9 kept reads "2, 7, 9, ...".
  if (sample.count > sample.first.size()) text += ", ...";
  return text;
}

// Message numbers said as such, so that a lone number is never read as a
// count: "message 0", "messages 1, 2".
std::string listedMessages(const Sample& sample) {
  // The total decides between singular and plural, not how many values are shown.
  return (sample.count == 1 ? "message " : "messages ") + listed(sample);
}

// What `position` means depends on `where`: for the header it is an index from 0 to 3 into the
// figures, otherwise the number of an index entry. For a message, that entry is given beside the
// record's own number.
std::string faultPlace(const NumberFault& fault) {
  switch (fault.where) {
    case NumberFault::Where::HEADER:
      return std::string("the header's ") +
             FIGURE_LABELS[static_cast<std::size_t>(fault.position)];
    case NumberFault::Where::INDEX_ENTRY:
      return "index entry " + std::to_string(fault.position);
    case NumberFault::Where::MESSAGE:
      return "message record " + std::to_string(fault.recordNumber) +
             " (index entry " + std::to_string(fault.position) + ")";
  }
  // The switch has no default, so a compiler can warn when a new place lacks a case; only a value
  // outside the enum gets here.
  return "";
}

// Each problem's key in the JSON form and its text in the plain one, in
// the order of Problem.
struct ProblemRow {
  // Not read when a row is looked up; it lets inProblemOrder compare the row's place with the enum
  // at compile time.
  Problem problem;
  const char* key;
  // A plain function pointer, so the lambdas in the table can capture nothing and draw all they
  // say from `facts`.
  std::string (*text)(const BaseFacts& facts);
};

// A row's text is called only for a problem listed in facts.problems, so it may rely on the facts
// that go with that problem and need not handle their absence.
constexpr ProblemRow PROBLEMS[] = {
    {Problem::INDEX_IS_MESSAGE_FILE, "indexIsMessageFile",
     [](const BaseFacts&) -> std::string {
       return "the index is the message file itself (a link to it, or the "
              "same file), so a run refuses the base with 75; the figures "
              "above read the message file as the index";
     }},
    {Problem::MESSAGE_FILE_CUT, "messageFileCut",
     [](const BaseFacts& facts) -> std::string {
       // The remainder is what the cut record still has: a file of 300 bytes holds two whole
       // records (256 bytes) and reads "44 bytes of 128".
       return "the message file's last record is cut short (" +
              plural(facts.messageBytes % 128, "byte", "bytes") +
              " of 128); a mark there makes the file grow";
     }},
    {Problem::INDEX_CUT, "indexCut",
     [](const BaseFacts& facts) -> std::string {
       return "the index's last entry is cut short (" +
              plural(facts.indexBytes % 4, "byte", "bytes") + " of 4)";
     }},
    {Problem::UNDECODABLE, "undecodable",
     [](const BaseFacts& facts) -> std::string {
       std::string places;
       for (const NumberFault& fault : facts.faults) {
         places += (places.empty() ? "" : "; ") + faultPlace(fault);
       }
       // `faults` keeps only some of the faults and faultCount counts them all, so the dots show
       // that the list of places stops early.
       if (facts.faultCount > facts.faults.size()) places += "; ...";
       return plural(facts.faultCount, "number is", "numbers are") +
              " not a whole number, so a run stops with 6 at the first: " +
              places;
     }},
    {Problem::HIGHEST_ABOVE_HIGH_MSG, "highestAboveHighMsg",
     [](const BaseFacts& facts) -> std::string {
       // The optional is read without a test, so this problem may be listed only when highestLive
       // is set. High Msg goes through figureText, which copes with an empty one.
       return "live message " + std::to_string(*facts.highestLive) +
              " is numbered above High Msg " + figureText(facts.figures[0]);
     }},
    {Problem::UNREACHED, "unreached",
     [](const BaseFacts& facts) -> std::string {
       // The values in this sample are message numbers, hence listedMessages; the rows that use
       // the "entry " prefix hold positions in the index instead.
       return plural(facts.unreached.count, "live message comes",
                     "live messages come") +
              " after the High Msg message in the index, so a run never "
              "reaches them: " +
              listedMessages(facts.unreached);
     }},
    {Problem::RECORD_ONE, "recordOne",
     [](const BaseFacts& facts) -> std::string {
       return plural(facts.recordOne.count, "index entry names",
                     "index entries name") +
              " record 1, the base header, which a run skips: " +
              listed(facts.recordOne, "entry ");
     }},
    {Problem::PAST_END, "pastEnd",
     [](const BaseFacts& facts) -> std::string {
       return plural(facts.pastEnd.count, "index entry names",
                     "index entries name") +
              " a record past the end of the message file: " +
              listed(facts.pastEnd, "entry ");
     }},
    {Problem::BEYOND_REACH, "beyondReach",
     [](const BaseFacts& facts) -> std::string {
       return plural(facts.beyondReach.count, "index entry names",
                     "index entries name") +
              " a record beyond the 4 GiB a message file can address, so a "
              "run stops with 63 at the first: " +
              listed(facts.beyondReach, "entry ");
     }},
    {Problem::DUPLICATES, "duplicates",
     [](const BaseFacts& facts) -> std::string {
       return plural(facts.duplicates.count, "index entry names",
                     "index entries name") +
              " a record that an earlier entry names: " +
              listed(facts.duplicates, "entry ");
     }},
    {Problem::KILLED_FLAG, "killedFlag",
     [](const BaseFacts& facts) -> std::string {
       return plural(facts.killedFlag.count, "live message already carries",
                     "live messages already carry") +
              " the killed status 226 (a mark half made?): " +
              listedMessages(facts.killedFlag);
     }},
};

// Proves that row i holds the problem of value i, and that the rows end with the last problem:
// with the eleven rows here KILLED_FLAG must be 10. A problem added after KILLED_FLAG has to take
// its place in the size test, or a missing row would go unnoticed.
constexpr bool inProblemOrder() {
  for (std::size_t i = 0; i < std::size(PROBLEMS); ++i) {
    if (static_cast<std::size_t>(PROBLEMS[i].problem) != i) return false;
  }
  return std::size(PROBLEMS) ==
         static_cast<std::size_t>(Problem::KILLED_FLAG) + 1;
}
static_assert(inProblemOrder());

// Indexes without a search or a bounds test, which holds only because of the static_assert above.
const ProblemRow& rowOf(Problem problem) {
  return PROBLEMS[static_cast<std::size_t>(problem)];
}

// For 300 bytes and a length of 128 this gives "2 records of 128 bytes and 44 bytes more"; an
// exact multiple leaves the last part out. `length` is a divisor and must not be 0; the callers
// pass 128 and 4.
std::string sizeText(std::uint64_t bytes, std::uint64_t length, const char* one,
                     const char* many) {
  std::string text = plural(bytes / length, one, many) + " of " +
                     std::to_string(length) + " bytes";
  if (bytes % length != 0) {
    text += " and " + plural(bytes % length, "byte", "bytes") + " more";
  }
  return text;
}

}  // namespace

// Builds the whole report as one string and writes nothing itself. The line naming the base stands
// at the margin and `line` indents the rest by two spaces. Notes and advice are told apart from
// problems and do not enter the closing count.
std::string checkReportText(const CheckedBase& base, const BaseFacts& facts) {
  std::string out;
  auto line = [&](const std::string& text) { out += "  " + text + "\n"; };
  out += baseLineLabel(base.lineNumber) + " " + displayQuoted(base.line) +
         ": " + escapedBytes(base.hostPath) + "\n";
  line("message file: " +
       sizeText(facts.messageBytes, 128, "record", "records"));
  line("index: " + sizeText(facts.indexBytes, 4, "entry", "entries"));
  std::string header = "header:";
  for (std::size_t i = 0; i < 4; ++i) {
    header += std::string(i == 0 ? " " : ", ") + FIGURE_LABELS[i] + " " +
              figureText(facts.figures[i]);
  }
  line(header);
  line("index entries: " + std::to_string(facts.live) + " live, " +
       std::to_string(facts.deleted) + " deleted, " +
       std::to_string(facts.zero) + " zero, " +
       std::to_string(facts.recordOne.count) + " naming record 1, " +
       std::to_string(facts.pastEnd.count) + " past the end, " +
       std::to_string(facts.duplicates.count) + " repeated");
  line("live entries " + std::to_string(facts.live) + ", Active Msg " +
       figureText(facts.figures[2]));
  line("highest live message " +
       (facts.highestLive ? std::to_string(*facts.highestLive)
                          : std::string("(none)")) +
       ", High Msg " + figureText(facts.figures[0]));
  // Without a decoded Active Msg there is nothing to compare. The cast makes a negative figure a
  // huge unsigned number, so -1 counts as different from the live entries instead of being
  // compared across signs.
  if (facts.figures[2] &&
      facts.live != static_cast<std::uint64_t>(*facts.figures[2])) {
    line(
        "note: the live entries are not Active Msg; marks never adjust "
        "the header, so they part after a run");
  }
  if (facts.figures[0] && !facts.highMsgLive) {
    line(
        "note: no live message is numbered High Msg, so a run walks to the "
        "end of the index");
  }
  line("a run would mark " +
       plural(facts.messagesMarked, "message", "messages") + " (" +
       plural(facts.marks, "mark", "marks") + ")");
  for (const NameMarks& name : facts.names) {
    std::string text = "NITS line " + std::to_string(name.line) + " " +
                       displayQuoted(name.name) + " would mark " +
                       plural(name.messages, "message", "messages");
    // The message count is not multiplied by the listings: a name listed 3 times that matches 5
    // messages reads "would mark 5 messages, each 3 times (it is listed 3 times)".
    if (name.listings > 1) {
      text += ", each " + std::to_string(name.listings) +
              " times (it is listed " + std::to_string(name.listings) +
              " times)";
    }
    line(text);
  }
  for (const NearMiss& miss : facts.nearMisses) {
    line("advice: NITS line " + std::to_string(miss.line) + " " +
         displayQuoted(miss.listed) + " would match " +
         plural(miss.messages, "message", "messages") +
         (miss.otherForms ? std::string(" stored in other forms")
                          : " stored as " + displayQuoted(miss.stored)));
  }
  for (const Problem problem : facts.problems) {
    line("problem: " + rowOf(problem).text(facts));
  }
  // Written for a base without problems too, so each text report closes with a verdict.
  line(facts.problems.empty()
           ? std::string("no problems")
           : plural(facts.problems.size(), "problem", "problems"));
  return out;
}

namespace {

// The total goes beside the values so that a reader can tell when `first` is only a part. In this
// library a braced list whose items are all pairs starting with a string becomes an object,
// otherwise an array; the literals below depend on that.
json sampleJson(const Sample& sample) {
  return {{"count", sample.count}, {"first", sample.first}};
}

json headerJson(const BaseFacts& facts) {
  json header = json::object();
  for (std::size_t i = 0; i < 4; ++i) {
    // All four keys are written each time, null standing for a figure that did not decode. Both
    // arms are wrapped in json because the conditional needs one common type.
    header[FIGURE_KEYS[i]] =
        facts.figures[i] ? json(*facts.figures[i]) : json(nullptr);
  }
  return header;
}

// The "in" member tells a reader which other members to expect: "figure" for the header, "entry"
// for the index, "record" and "entry" for a message. The list may be shorter than the number of
// faults, which checkReportJson writes beside it as "count".
json faultsJson(const BaseFacts& facts) {
  json faults = json::array();
  for (const NumberFault& fault : facts.faults) {
    switch (fault.where) {
      case NumberFault::Where::HEADER:
        faults.push_back(
            {{"in", "header"},
             {"figure",
              FIGURE_KEYS[static_cast<std::size_t>(fault.position)]}});
        break;
      case NumberFault::Where::INDEX_ENTRY:
        faults.push_back({{"in", "index"}, {"entry", fault.position}});
        break;
      case NumberFault::Where::MESSAGE:
        faults.push_back({{"in", "message"},
                          {"record", fault.recordNumber},
                          {"entry", fault.position}});
        break;
    }
  }
  return faults;
}

json namesJson(const BaseFacts& facts) {
  json names = json::array();
  for (const NameMarks& name : facts.names) {
    json entry = {{"line", name.line}};
    putText(entry, "name", name.name, true);
    entry["listings"] = name.listings;
    entry["messages"] = name.messages;
    // Written only when true, so a reader must take a missing "pattern" as false; near misses
    // follow the same rule.
    if (name.pattern) entry["pattern"] = true;
    names.push_back(entry);
  }
  return names;
}

json nearMissesJson(const BaseFacts& facts) {
  json nearMisses = json::array();
  for (const NearMiss& miss : facts.nearMisses) {
    json entry = {{"line", miss.line}};
    putText(entry, "listed", miss.listed, true);
    // With several stored forms there is no single spelling to give, so both keys are set to null
    // and not left out.
    if (miss.otherForms) {
      entry["stored"] = nullptr;
      entry["stored_hex"] = nullptr;
    } else {
      putText(entry, "stored", miss.stored, true);
    }
    entry["messages"] = miss.messages;
    if (miss.pattern) entry["pattern"] = true;
    nearMisses.push_back(entry);
  }
  return nearMisses;
}

json problemsJson(const BaseFacts& facts) {
  json problems = json::array();
  for (const Problem problem : facts.problems) {
    // Only the key is given, since the figures behind a problem stand elsewhere in the report.
    // These keys are part of the output format, so changing one in the table changes what readers
    // of the JSON must look for.
    problems.push_back(rowOf(problem).key);
  }
  return problems;
}

}  // namespace

// The ordered json type keeps keys as they are inserted, so "line", "base" and "path" lead and
// update appends the rest after them. Because update overwrites a key already present, `rest` must
// not reuse a key written before it.
std::string checkReportJson(const CheckedBase& base, const BaseFacts& facts) {
  json report = {{"line", base.lineNumber}};
  putText(report, "base", base.line, false);
  putText(report, "path", base.hostPath, false);
  // The divisions drop a cut record or entry from the count and "whole" tells of it: 10 index
  // bytes give 2 entries and false.
  const json rest = {
      {"messageFile",
       {{"bytes", facts.messageBytes},
        {"records", facts.messageBytes / 128},
        {"whole", facts.messageBytes % 128 == 0}}},
      {"index",
       {{"bytes", facts.indexBytes},
        {"entries", facts.indexBytes / 4},
        {"whole", facts.indexBytes % 4 == 0}}},
      {"header", headerJson(facts)},
      {"entries",
       {{"live", facts.live},
        {"deleted", facts.deleted},
        {"zero", facts.zero},
        {"recordOne", sampleJson(facts.recordOne)},
        {"pastEnd", sampleJson(facts.pastEnd)},
        {"beyondReach", sampleJson(facts.beyondReach)},
        {"duplicates", sampleJson(facts.duplicates)}}},
      {"killedFlag", sampleJson(facts.killedFlag)},
      {"highestLive",
       facts.highestLive ? json(*facts.highestLive) : json(nullptr)},
      {"highMsgLive", facts.highMsgLive},
      {"unreached", sampleJson(facts.unreached)},
      {"undecodable",
       {{"count", facts.faultCount}, {"first", faultsJson(facts)}}},
      {"wouldMark",
       {{"messages", facts.messagesMarked},
        {"marks", facts.marks},
        {"names", namesJson(facts)}}},
      {"nearMisses", nearMissesJson(facts)},
      {"problems", problemsJson(facts)},
  };
  report.update(rest);
  return journalLine(report) + "\n";
}

namespace {

// The object of a list file (`lineNumber` 0) or base file that is `what`.
void reportFileJson(std::int32_t lineNumber, std::string_view listed,
                    std::string_view file, const char* what) {
  // Starts as null and becomes an object at the first key assigned. A list file gets just its name
  // under "list", and `file` goes unused; a base file gets its line, the base as listed and the
  // file concerned.
  json report;
  if (lineNumber == 0) {
    report["list"] = listed;
  } else {
    report["line"] = lineNumber;
    putText(report, "base", listed, false);
    putText(report, "file", file, false);
  }
  // `what` is itself the key, so the object ends in "missing": true or "locked": true.
  report[what] = true;
  writeOutputNow(textBytes(journalLine(report) + "\n"));
}

}  // namespace

void reportMissingJson(std::int32_t lineNumber, std::string_view listed,
                       std::string_view file) {
  reportFileJson(lineNumber, listed, file, "missing");
}

// BaseFinder's LockedFile callback has the same shape; `file` tells which of the base's two files
// was locked.
void reportLockedJson(std::int32_t lineNumber, std::string_view listed,
                      std::string_view file) {
  reportFileJson(lineNumber, listed, file, "locked");
}

void JsonCheckEnd::writeRunError(std::uint16_t number) const {
  json report = {{"error", number}, {"text", std::string(errorText(number))}};
  if (lineNumber_ == 0) {
    report["line"] = nullptr;
    report["base"] = nullptr;
  } else {
    report["line"] = lineNumber_;
    putText(report, "base", line_, false);
  }
  writeOutputNow(textBytes(journalLine(report) + "\n"));
}

// Has to be called before work on a base begins, or a run error there would be told under the base
// set before it.
void JsonCheckEnd::setBase(std::int32_t lineNumber, const std::string& line) {
  lineNumber_ = lineNumber;
  line_ = line;
}

bool reportCheckedBase(const CheckedBase& base, const BaseFacts& facts,
                       bool asJson) {
  const std::string text =
      asJson ? checkReportJson(base, facts) : checkReportText(base, facts);
  // The report is the check's own output, not the run's lines: written
  // whole; a lost write fails the check at its end.
  writeOutputNow(textBytes(text));
  // True means that at least one problem was found; notes, near misses and marks to be made do not
  // count.
  return !facts.problems.empty();
}

}  // namespace badmark

#include "run/scan_json.h"

#include <nlohmann/json.hpp>

#include "errors/run_context.h"
#include "journal/writer.h"
#include "platform/platform.h"
#include "run/check_report.h"
#include "run/scan_lines.h"

namespace badmark {
namespace {

using json = nlohmann::ordered_json;

// Collected with the run's other output, so that a mark's object is out
// before the mark's first write.
void emit(const json& object) {
  runContext().output.add(sys(), textBytes(journalLine(object) + "\n"));
}

}  // namespace

void ScanJson::setBase(std::int32_t lineNumber, const std::string& listed,
                       const std::string& hostPath,
                       const std::string& indexHostPath,
                       const std::string& cwd) {
  lineNumber_ = lineNumber;
  record_.base = listed;
  record_.host = absolutePath(hostPath, cwd);
  record_.indexHost = absolutePath(indexHostPath, cwd);
  figuresSeen_ = 0;
}

void ScanJson::figure(std::string_view /*label*/, std::int32_t value) {
  figures_[figuresSeen_] = value;
  if (++figuresSeen_ < figures_.size()) return;
  json header = json::object();
  for (std::size_t i = 0; i < figures_.size(); ++i) {
    header[FIGURE_KEYS[i]] = figures_[i];
  }
  json base = {{"type", "base"}, {"line", lineNumber_}};
  putText(base, "base", record_.base, false);
  putText(base, "host", record_.host, false);
  putText(base, "index_host", record_.indexHost, false);
  base["header"] = header;
  emit(base);
}

void ScanJson::mark(const MarkInHand& message) {
  MarkRecord& record = record_;
  record.run = runId_;
  record.seq = message.seq > 0 ? message.seq : ++seq_;
  setMarkInHand(record, message);
  // The lengths are for undo; the run's output stays as it always was.
  record.hostLengthBefore = record.indexHostLengthBefore = -1;
  markLine(record, line_, formed_);
  // A run without a journal has no id to tie its marks to.
  if (runId_.empty()) {
    json object = json::parse(line_);
    object.erase("run");
    line_ = journalLine(object);
  }
  line_ += '\n';
  runContext().output.add(sys(), textBytes(line_));
}

void ScanJson::markNotMade(const MarkInHand& message, std::string_view why) {
  tellMarkNotMade(lineNumber_, record_.base, message, why);
}

void ScanJson::warnings() {
  static constexpr std::string_view PREFIX = "badmark: ";
  const std::vector<std::string>& lines = runContext().deferredLines.lines();
  for (; warningsSeen_ < lines.size(); ++warningsSeen_) {
    std::string_view text = lines[warningsSeen_];
    if (text.starts_with(PREFIX)) text.remove_prefix(PREFIX.size());
    emit({{"type", "warning"}, {"text", std::string(text)}});
  }
}

}  // namespace badmark

#include "errors/run_diagnosis.h"

#include <utility>

namespace badmark {

void RunDiagnosis::nameFile(const std::string& hostPath,
                            const std::string& listedName) {
  listedNames_[hostPath] = listedName;
}

void RunDiagnosis::noteFailure(const std::string& hostPath,
                               std::string operation, std::string reason) {
  failure_ = Failure{hostPath, std::move(operation), std::move(reason)};
}

std::optional<std::string> RunDiagnosis::line(
    std::uint16_t number, const std::string& directory) const {
  if (!failure_) return std::nullopt;
  const std::string& host = failure_->hostPath;
  std::string shown = host;
  if (!host.empty() && host.front() != '/' && !directory.empty()) {
    shown = directory + (directory.back() == '/' ? "" : "/") + host;
  }
  const auto listed = listedNames_.find(host);
  std::string text = listed == listedNames_.end() ? host : listed->second;
  text += " (" + shown + "): " + failure_->operation +
          " refused: " + failure_->reason + " (run error " +
          std::to_string(number) + ")";
  return text;
}

}  // namespace badmark

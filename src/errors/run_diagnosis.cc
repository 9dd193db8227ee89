/*
 * Joins what is known about a file at a run error into one line. A noted failure takes precedence
 * over the current activity, and the host path is the key that links either one to the name a list
 * gave.
 */
#include "errors/run_diagnosis.h"

#include <utility>

#include "errors/error_numbers.h"

namespace badmark {

void RunDiagnosis::nameFile(const std::string& hostPath,
                            const std::string& listedName) {
  listedNames_[hostPath] = listedName;
}

void RunDiagnosis::noteFailure(const std::string& hostPath,
                               std::string operation, std::string reason) {
  failure_ = Failure{hostPath, std::move(operation), std::move(reason)};
}

void RunDiagnosis::setActivity(const std::string& hostPath,
                               std::string activity) {
  activityPath_ = hostPath;
  activity_ = std::move(activity);
}

std::optional<std::string> RunDiagnosis::line(
    std::uint16_t number, const std::string& directory) const {
  if (!failure_ && activity_.empty()) return std::nullopt;
  const std::string& host = failure_ ? failure_->hostPath : activityPath_;
  std::string shown = host;
  // "base" in directory "/data" is shown as "/data/base"; a directory that already ends in a slash
  // gets no second one.
  if (!host.empty() && host.front() != '/' && !directory.empty()) {
    shown = directory + (directory.back() == '/' ? "" : "/") + host;
  }
  const auto listed = listedNames_.find(host);
  // Without a listed name, the host path stands in for it.
  std::string text = listed == listedNames_.end() ? host : listed->second;
  text += " (" + shown + "): ";
  if (failure_) {
    text += failure_->operation + " refused: " + failure_->reason;
  } else {
    text += activity_ + " stopped: " + std::string(errorText(number));
  }
  return text + " (run error " + std::to_string(number) + ")";
}

}  // namespace badmark

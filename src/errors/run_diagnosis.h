#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace badmark {

// What the run was doing with a file when a run error ended it. The file
// layer knows the host path and the operation at the refusal; the driver
// knows the name the lists gave. The end of the run joins the two into one
// line on standard error.
class RunDiagnosis {
 public:
  // The name a list gave for the file at `hostPath`, for the lines that
  // name it.
  void nameFile(const std::string& hostPath, const std::string& listedName);
  // A refusal about to be raised: `operation` ("open", "read record 7") on
  // `hostPath` failed for `reason`. The latest note wins.
  void noteFailure(const std::string& hostPath, std::string operation,
                   std::string reason);
  // Forgets a note that no run error followed.
  void clear() { failure_.reset(); }
  // The run is at work on `hostPath` (`activity`, such as "scan"): a run
  // error that no file failure explains, such as a stored number out of
  // range, is told as having stopped it. Empty: no longer.
  void setActivity(const std::string& hostPath, std::string activity);
  // "<listed> (<host>): <operation> refused: <reason> (run error N)" for
  // the note, else "<listed> (<host>): <activity> stopped: <error text>
  // (run error N)", or nothing when neither is known. `directory` is put
  // in front of a relative host path.
  std::optional<std::string> line(std::uint16_t number,
                                  const std::string& directory) const;

 private:
  struct Failure {
    std::string hostPath;
    std::string operation;
    std::string reason;
  };
  std::map<std::string, std::string> listedNames_;
  std::optional<Failure> failure_;
  std::string activityPath_;
  std::string activity_;
};

}  // namespace badmark

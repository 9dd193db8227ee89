#pragma once

#include <cstdint>
#include <string>

#include "errors/source_location.h"

namespace badmark {

// Why a transfer or a lock was refused, for a person: "locked by another
// process" for a lock conflict, else the system's words.
std::string transferReason(int error);
// Why an open was refused: the system's words.
std::string openReason(int error);

// Notes what failed (`operation` on `hostPath`, for `reason`) for the
// run's diagnostic line, then raises run error `number`.
[[noreturn]] void raiseFileFailure(std::uint16_t number,
                                   const std::string& hostPath,
                                   std::string operation, std::string reason,
                                   SourceLocation where);

// A failure met and not yet raised: its caller finishes what the failure
// leaves standing, then raises it. One with no operation names no file.
struct FileFailure {
  std::uint16_t number;
  std::string hostPath;
  std::string operation;
  std::string reason;
  SourceLocation where;

  [[noreturn]] void raise() const;
};

}  // namespace badmark

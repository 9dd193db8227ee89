/*
 * Builds each prefixed line when it is reported and keeps it in memory until the end of the run
 * writes it out.
 */
#include "errors/deferred_lines.h"

#include <cstdint>

#include "platform/platform.h"

namespace badmark {

void DeferredLines::add(std::string_view source, std::string_view text) {
  std::string line = "badmark: ";
  if (!source.empty()) {
    line += source;
    line += ": ";
  }
  line += text;
  lines_.push_back(std::move(line));
}

void DeferredLines::writeTo(Platform& platform) const {
  static constexpr std::uint8_t NEWLINE[] = {'\n'};
  for (const std::string& line : lines_) {
    platform.writeStderr(textBytes(line));
    // A write of its own, because appending the LF would need memory.
    platform.writeStderr(NEWLINE);
  }
}

}  // namespace badmark

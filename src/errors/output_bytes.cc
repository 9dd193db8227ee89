#include "errors/output_bytes.h"

#include "platform/platform.h"

namespace badmark {

void writeOutputBytes(Platform& platform, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    platform.writeStdout(bytes.subspan(i, 1));
  }
}

}  // namespace badmark

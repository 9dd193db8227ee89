#include "errors/output_bytes.h"

#include "errors/run_context.h"
#include "platform/platform.h"

namespace badmark {

void writeOutput(Platform& platform, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const SysResult<void> written = platform.writeStdout(bytes);
  if (written.ok()) return;
  OutputLoss& loss = runContext().outputLoss;
  if (loss.bytes == 0) loss.error = written.error;
  loss.bytes += bytes.size();
}

void writeOutputBytes(Platform& platform, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    writeOutput(platform, bytes.subspan(i, 1));
  }
}

}  // namespace badmark

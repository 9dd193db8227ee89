#pragma once

#include <cstdint>

namespace badmark {

// The errno the Windows seam reports for a Windows error code: what POSIX
// gives for the same refusal. Defined in the Windows build only.
int errnoFromWindowsError(std::uint32_t code);

}  // namespace badmark

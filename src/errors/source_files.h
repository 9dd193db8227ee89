#pragma once

#include <cstdint>
#include <string_view>

namespace badmark {

// The fixed number that a report shows for the source file of a failing
// call, so that the address field tells a maintainer where to look.
std::uint16_t sourceFileNumber(std::string_view fileName);

}  // namespace badmark

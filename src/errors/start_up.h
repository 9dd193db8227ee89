#pragma once

#include "platform/platform.h"

namespace badmark {

// The steps before the driver: installs the run context over `platform`,
// builds the console and fixes the route and whether the run is
// interactive.
void startUp(Platform& platform);

}  // namespace badmark

#pragma once

// <cerrno>, plus the POSIX codes the seam reports that the Windows C
// library lacks. Their values lie above every code that library defines.
#include <cerrno>

#ifndef EDQUOT
#define EDQUOT 200
#endif
#ifndef ENOMEDIUM
#define ENOMEDIUM 201
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 202
#endif

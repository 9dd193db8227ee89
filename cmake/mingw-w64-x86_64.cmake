# Cross-builds badmark.exe for 64-bit Windows with Debian's mingw-w64 (the
# posix thread model, which std::thread needs) and runs what it builds
# under Wine, so that ctest runs the tests as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no compiler runtime DLLs to ship or to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Quiet, and in a prefix of the build's own, so that neither the test
# discovery nor ctest touches the user's Wine setup.
find_program(BADMARK_WINE NAMES wine wine64)
if(BADMARK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${BADMARK_WINE})
endif()

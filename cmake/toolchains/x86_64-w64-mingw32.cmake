# 64-bit Windows, built with Debian's mingw-w64 (posix threads) and run under
# Wine. Needs g++-mingw-w64-x86-64-posix and wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVELIN_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TAVELIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVELIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVELIN_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVELIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and the threads library are linked in, so that the
# programs import nothing but the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine in a prefix of the build's own, quiet, and without offering to install
# Mono and Gecko, which nothing here needs.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;/usr/bin/wine)

# Shared part of the cross toolchains: Debian's cross compiler for
# TAVELIN_TRIPLE, its libraries under /usr/<triple>, and qemu-user to run what
# it builds (test discovery and CTest go through CMAKE_CROSSCOMPILING_EMULATOR,
# so nothing relies on binfmt_misc being set up on the build machine).
# qemu-user rather than qemu-user-static: the guest reads the clock through
# qemu's own calls to the C library, so libfaketime preloaded into a dynamic
# qemu sets the clock a cross-built program sees.
#
# Included by the per-target files, which set TAVELIN_TRIPLE and TAVELIN_QEMU.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TAVELIN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVELIN_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVELIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where the target's dynamic loader and C library are goes to qemu through the
# environment rather than with -L, so that the programs a test starts inherit
# it: where the kernel does hand them to qemu itself, qemu still finds them.
# The loader is told to look there first too: it reads the build machine's
# library cache, which names that machine's own copies for the same processor
# where there are any (/lib32 for i386), and an i386 program under qemu 7.2
# with the build machine's C library never gets past fork() in the child.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env;QEMU_LD_PREFIX=/usr/${TAVELIN_TRIPLE};QEMU_SET_ENV=LD_LIBRARY_PATH=/usr/${TAVELIN_TRIPLE}/lib;/usr/bin/${TAVELIN_QEMU})

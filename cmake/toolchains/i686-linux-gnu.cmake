# 32-bit x86 (Debian's i386): 32-bit sizes and pointers, and the x87-era
# calling conventions of the PC.
# Needs Debian's g++-i686-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVELIN_TRIPLE i686-linux-gnu)
set(TAVELIN_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

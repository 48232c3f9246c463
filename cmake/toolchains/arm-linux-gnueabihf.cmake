# 32-bit ARM with hardware floating point (Debian's armhf): what many
# Raspberry Pi systems and small boards run. 32-bit sizes and pointers.
# Needs Debian's g++-arm-linux-gnueabihf and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVELIN_TRIPLE arm-linux-gnueabihf)
set(TAVELIN_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

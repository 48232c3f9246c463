# 64-bit ARM, little-endian with unsigned char.
# Needs Debian's g++-aarch64-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVELIN_TRIPLE aarch64-linux-gnu)
set(TAVELIN_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

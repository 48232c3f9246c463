# IBM Z, big-endian: the target that shows any byte-order assumption.
# Needs Debian's g++-s390x-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAVELIN_TRIPLE s390x-linux-gnu)
set(TAVELIN_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# SPDX-License-Identifier: MIT
# Linux on s390x: Debian's s390x-linux-gnu cross compiler, tests under qemu-s390x.
set(FACETOR_CROSS_TRIPLE s390x-linux-gnu)
set(FACETOR_CROSS_CPU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

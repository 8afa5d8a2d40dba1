# SPDX-License-Identifier: MIT
# Linux on aarch64: Debian's aarch64-linux-gnu cross compiler, tests under qemu-aarch64.
set(FACETOR_CROSS_TRIPLE aarch64-linux-gnu)
set(FACETOR_CROSS_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

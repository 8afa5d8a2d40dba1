# SPDX-License-Identifier: MIT
# Cross-building for another Linux processor with Debian's cross compilers,
# and running the programs and the tests under qemu's user-mode emulation.
# Included by linux-aarch64.cmake and linux-s390x.cmake, which set
#   FACETOR_CROSS_TRIPLE  the GNU triple (aarch64-linux-gnu, s390x-linux-gnu)
#   FACETOR_CROSS_CPU     CMAKE_SYSTEM_PROCESSOR and qemu's name (aarch64, s390x)
# The programs are linked statically, so that qemu needs no library path and
# a test can start them through the emulator like any other command.
if(NOT FACETOR_CROSS_TRIPLE OR NOT FACETOR_CROSS_CPU)
  message(FATAL_ERROR "include linux-cross.cmake from a file that sets FACETOR_CROSS_TRIPLE and FACETOR_CROSS_CPU")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${FACETOR_CROSS_CPU})
set(CMAKE_C_COMPILER ${FACETOR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FACETOR_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${FACETOR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(FACETOR_QEMU NAMES qemu-${FACETOR_CROSS_CPU} qemu-${FACETOR_CROSS_CPU}-static NO_CMAKE_FIND_ROOT_PATH)
if(FACETOR_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FACETOR_QEMU} -L /usr/${FACETOR_CROSS_TRIPLE})
endif()

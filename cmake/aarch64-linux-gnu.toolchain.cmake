# Cross build for 64-bit ARM Linux (arm64) with Debian's aarch64 toolchain
# (g++-aarch64-linux-gnu), against the arm64 C library it brings in
# /usr/aarch64-linux-gnu. Programs built here run under qemu-user, which
# CTest uses as the emulator, with that folder as their root for libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PICMETA_QEMU_AARCH64 qemu-aarch64)
if(PICMETA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PICMETA_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()

# Cross build for Windows with Debian's mingw-w64 (i686), posix thread model.
# Programs built here run under Wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PICMETA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PICMETA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICMETA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PICMETA_MINGW_TRIPLE}-windres)

# Doubles computed in SSE2 registers, as the x64 build computes them: x87
# code would keep quotients at extended precision (GCC rounds them to double
# only when they are stored to memory), so that a comparison or a rounding
# near a boundary could come out differently in the two builds (10 x 10
# pixels: MP Str 0 instead of 0.0001). The 32-bit build's results thereby
# equal the x64 build's; the host's x87 settings still get restored.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${PICMETA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PICMETA_WINE wine)
if(PICMETA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PICMETA_WINE})
endif()

# libgcc, libstdc++ and winpthread linked in, so that the plugin and the
# programs need nothing beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

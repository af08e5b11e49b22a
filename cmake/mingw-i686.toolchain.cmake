# Cross build for Windows with Debian's mingw-w64 (i686), win32 thread model.
# Programs built here run under Wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PICMETA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Doubles computed in SSE2 registers, as the x64 build computes them: x87
# code would keep quotients at extended precision (GCC rounds them to double
# only when they are stored to memory), so that a comparison or a rounding
# near a boundary could come out differently in the two builds (10 x 10
# pixels: MP Str 0 instead of 0.0001). The 32-bit build's results thereby
# equal the x64 build's; the host's x87 settings still get restored.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

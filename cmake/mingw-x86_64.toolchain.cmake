# Cross build for Windows with Debian's mingw-w64 (x86_64), win32 thread model.
# Programs built here run under Wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(PICMETA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

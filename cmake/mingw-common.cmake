# The part of the mingw-w64 cross builds that both toolchain files share;
# each sets PICMETA_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PICMETA_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${PICMETA_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${PICMETA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PICMETA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PICMETA_WINE wine)
if(PICMETA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PICMETA_WINE})
endif()

# The win32 thread model: the runtime uses the system's threads and locks
# directly, where the posix model links in a thread library that imports
# thread-control functions (SuspendThread, SetThreadContext, ...) that the
# plugin never calls. libgcc and libstdc++ are linked in, so that the plugin
# and the programs need nothing beyond the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

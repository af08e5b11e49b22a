# Writes the two install packages into DIST_DIR:
#   picmeta-<version>-windows.zip       picmeta.wdx, picmeta.wdx64, pluginst.inf, readme.txt
#   picmeta-<version>-linux-x86_64.tar.gz  picmeta-<version>-linux-x86_64/{picmeta.wdx, picmeta, README}
# Run as: cmake -DSOURCE_DIR=… -DLINUX_DIR=… -DWIN32_DIR=… -DWIN64_DIR=… -DDIST_DIR=… -DVERSION=… -P package.cmake
foreach(var SOURCE_DIR LINUX_DIR WIN32_DIR WIN64_DIR DIST_DIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()

set(PROJECT_VERSION ${VERSION})
set(windows_files "${WIN32_DIR}/picmeta.wdx" "${WIN64_DIR}/picmeta.wdx64")
set(linux_files "${LINUX_DIR}/picmeta.wdx" "${LINUX_DIR}/picmeta")
foreach(file IN LISTS windows_files linux_files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "package.cmake: ${file} is missing; build the linux, win32 and win64 presets first")
  endif()
endforeach()

set(stage "${DIST_DIR}/stage")
file(REMOVE_RECURSE "${stage}")

# Total Commander installs a plugin from a zip holding pluginst.inf at its
# root; it reads the file as Windows text, so it gets CR LF line ends.
set(windows_stage "${stage}/windows")
file(MAKE_DIRECTORY "${windows_stage}")
file(COPY ${windows_files} DESTINATION "${windows_stage}")
configure_file("${SOURCE_DIR}/packaging/pluginst.inf" "${windows_stage}/pluginst.inf" @ONLY NEWLINE_STYLE CRLF)
configure_file("${SOURCE_DIR}/packaging/readme-windows.txt" "${windows_stage}/readme.txt" @ONLY NEWLINE_STYLE CRLF)
# Debug information and symbols stay in the build folders, not in what users
# install (a DLL's exports are in its export table, not its symbols).
function(strip_files tool how)
  find_program(strip_program ${tool})
  if(strip_program)
    execute_process(COMMAND "${strip_program}" ${how} ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(STATUS "${tool} not found: ${ARGN} keep their debug information")
  endif()
  unset(strip_program CACHE)
endfunction()
strip_files(i686-w64-mingw32-strip --strip-all "${windows_stage}/picmeta.wdx")
strip_files(x86_64-w64-mingw32-strip --strip-all "${windows_stage}/picmeta.wdx64")

set(windows_zip "${DIST_DIR}/picmeta-${VERSION}-windows.zip")
file(REMOVE "${windows_zip}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${windows_zip}" --format=zip
                        picmeta.wdx picmeta.wdx64 pluginst.inf readme.txt
                WORKING_DIRECTORY "${windows_stage}" COMMAND_ERROR_IS_FATAL ANY)

set(linux_name "picmeta-${VERSION}-linux-x86_64")
set(linux_stage "${stage}/${linux_name}")
file(MAKE_DIRECTORY "${linux_stage}")
file(COPY ${linux_files} DESTINATION "${linux_stage}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                                                      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
strip_files(strip --strip-debug "${linux_stage}/picmeta.wdx" "${linux_stage}/picmeta")
configure_file("${SOURCE_DIR}/packaging/readme-linux.txt" "${linux_stage}/README" @ONLY)
set(linux_tar "${DIST_DIR}/${linux_name}.tar.gz")
file(REMOVE "${linux_tar}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${linux_tar}" "${linux_name}"
                WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)

file(REMOVE_RECURSE "${stage}")
message(STATUS "Wrote ${windows_zip}")
message(STATUS "Wrote ${linux_tar}")

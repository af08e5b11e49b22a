# Writes the install packages into DIST_DIR:
#   picmeta-<version>-windows.zip          picmeta.wdx, picmeta.wdx64, picmeta.lng, pluginst.inf, readme.txt,
#                                          license.txt
#                                          (exactly what Total Commander installs)
#   picmeta-<version>-windows-cli.zip      picmeta.exe (x64), picmeta.wdx64, picmeta.lng, samples\, readme.txt,
#                                          license.txt
#   picmeta-<version>-linux-x86_64.tar.gz  picmeta-<version>-linux-x86_64/{picmeta.wdx, picmeta.lng, picmeta, samples/,
#                                          README,
#                                          LICENSE}
#   picmeta_<version>_amd64.deb            (packaging/make-deb.sh)
#   picmeta-<version>-linux-aarch64.tar.gz and picmeta_<version>_arm64.deb
#                                          the same two for 64-bit ARM, from the arm64 build
# Run as: cmake -DSOURCE_DIR=… -DLINUX_DIR=… -DWIN32_DIR=… -DWIN64_DIR=… [-DARM64_DIR=…] -DDIST_DIR=… -DVERSION=…
#               [-DPARTS=windows;linux;arm64] -P package.cmake
# PARTS=linux writes the tarball and the Debian package alone, from the Linux
# build only; arm64 (with ARM64_DIR) adds the arm64 ones.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PARTS)
  set(PARTS windows linux)
endif()
set(required SOURCE_DIR DIST_DIR VERSION LINUX_DIR)
if(windows IN_LIST PARTS)
  list(APPEND required WIN32_DIR WIN64_DIR)
endif()
if(arm64 IN_LIST PARTS)
  list(APPEND required ARM64_DIR)
endif()
foreach(var IN LISTS required)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: ${var} is not set")
  endif()
endforeach()

set(PROJECT_VERSION ${VERSION})
set(linux_files "${LINUX_DIR}/picmeta.wdx" "${LINUX_DIR}/picmeta")
set(windows_files "${WIN32_DIR}/picmeta.wdx" "${WIN64_DIR}/picmeta.wdx64" "${WIN64_DIR}/picmeta.exe")
set(needed ${linux_files})
if(windows IN_LIST PARTS)
  list(APPEND needed ${windows_files})
endif()
if(arm64 IN_LIST PARTS)
  list(APPEND needed "${ARM64_DIR}/picmeta.wdx" "${ARM64_DIR}/picmeta")
endif()
foreach(file IN LISTS needed)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "package.cmake: ${file} is missing; build the linux, win32 and win64 presets first")
  endif()
endforeach()
file(GLOB samples "${SOURCE_DIR}/samples/*")

set(stage "${DIST_DIR}/stage")
file(REMOVE_RECURSE "${stage}")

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

function(write_zip zip folder)
  file(REMOVE "${zip}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip ${ARGN}
                  WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "Wrote ${zip}")
endfunction()

if(windows IN_LIST PARTS)
  # Total Commander installs a plugin from a zip holding pluginst.inf at its
  # root; it reads the file as Windows text, so it gets CR LF line ends.
  set(windows_stage "${stage}/windows")
  file(MAKE_DIRECTORY "${windows_stage}")
  # picmeta.lng beside the plugins, so that Total Commander's installer puts it beside them.
  file(COPY "${WIN32_DIR}/picmeta.wdx" "${WIN64_DIR}/picmeta.wdx64" "${SOURCE_DIR}/plugin/picmeta.lng"
       DESTINATION "${windows_stage}")
  configure_file("${SOURCE_DIR}/packaging/pluginst.inf" "${windows_stage}/pluginst.inf" @ONLY NEWLINE_STYLE CRLF)
  configure_file("${SOURCE_DIR}/packaging/readme-windows.txt" "${windows_stage}/readme.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file("${SOURCE_DIR}/LICENSE" "${windows_stage}/license.txt" @ONLY NEWLINE_STYLE CRLF)
  strip_files(i686-w64-mingw32-strip --strip-all "${windows_stage}/picmeta.wdx")
  strip_files(x86_64-w64-mingw32-strip --strip-all "${windows_stage}/picmeta.wdx64")
  write_zip("${DIST_DIR}/picmeta-${VERSION}-windows.zip" "${windows_stage}"
            picmeta.wdx picmeta.wdx64 picmeta.lng pluginst.inf readme.txt license.txt)

  # The command in a zip of its own, so that the plugin zip stays what Total
  # Commander installs. x64 only: the command on a 32-bit system would only
  # repeat the same code.
  set(cli_stage "${stage}/windows-cli")
  file(MAKE_DIRECTORY "${cli_stage}/samples")
  file(COPY "${WIN64_DIR}/picmeta.exe" "${WIN64_DIR}/picmeta.wdx64" "${SOURCE_DIR}/plugin/picmeta.lng"
       DESTINATION "${cli_stage}")
  file(COPY ${samples} DESTINATION "${cli_stage}/samples")
  configure_file("${SOURCE_DIR}/packaging/readme-windows-cli.txt" "${cli_stage}/readme.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file("${SOURCE_DIR}/LICENSE" "${cli_stage}/license.txt" @ONLY NEWLINE_STYLE CRLF)
  strip_files(x86_64-w64-mingw32-strip --strip-all "${cli_stage}/picmeta.exe" "${cli_stage}/picmeta.wdx64")
  write_zip("${DIST_DIR}/picmeta-${VERSION}-windows-cli.zip" "${cli_stage}" picmeta.exe picmeta.wdx64 picmeta.lng readme.txt license.txt
            samples)
endif()

# The tarball and the Debian package of one Linux build: machine is the
# tarball's name for the processor (x86_64, aarch64), deb_arch Debian's
# (amd64, arm64), strip the binutils strip for that processor.
function(write_linux_packages build_dir machine deb_arch strip)
  set(linux_name "picmeta-${VERSION}-linux-${machine}")
  set(linux_stage "${stage}/${linux_name}")
  file(MAKE_DIRECTORY "${linux_stage}/samples")
  file(COPY "${build_dir}/picmeta.wdx" "${build_dir}/picmeta" DESTINATION "${linux_stage}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(COPY ${samples} DESTINATION "${linux_stage}/samples")
  strip_files(${strip} --strip-debug "${linux_stage}/picmeta.wdx" "${linux_stage}/picmeta")
  set(LINUX_MACHINE ${machine})
  set(DEB_ARCH ${deb_arch})
  configure_file("${SOURCE_DIR}/packaging/readme-linux.txt" "${linux_stage}/README" @ONLY)
  file(COPY "${SOURCE_DIR}/LICENSE" "${SOURCE_DIR}/plugin/picmeta.lng" DESTINATION "${linux_stage}")
  set(linux_tar "${DIST_DIR}/${linux_name}.tar.gz")
  file(REMOVE "${linux_tar}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${linux_tar}" "${linux_name}"
                  WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "Wrote ${linux_tar}")

  execute_process(COMMAND bash "${SOURCE_DIR}/packaging/make-deb.sh" "${SOURCE_DIR}" "${build_dir}" "${DIST_DIR}"
                          "${VERSION}" ${deb_arch} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(linux IN_LIST PARTS)
  write_linux_packages("${LINUX_DIR}" x86_64 amd64 strip)
endif()
if(arm64 IN_LIST PARTS)
  write_linux_packages("${ARM64_DIR}" aarch64 arm64 aarch64-linux-gnu-strip)
endif()

file(REMOVE_RECURSE "${stage}")

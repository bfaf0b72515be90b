# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the debug information of the binaries in debug_binaries (built
# files, not yet stripped) as lib/debug/.build-id/NN/REST.debug, where
# debuggers look for the build ID of the stripped installed file.
foreach(binary IN LISTS debug_binaries)
  execute_process(COMMAND ${debug_readelf} --notes ${binary}
    OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build ID")
  endif()
  set(debug_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  get_filename_component(debug_dir ${debug_file} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_dir})
  message(STATUS "Installing: ${debug_file}")
  execute_process(COMMAND ${debug_objcopy} --only-keep-debug --compress-debug-sections ${binary} ${debug_file}
    COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${debug_file})
endforeach()

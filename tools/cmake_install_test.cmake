# cmake --install puts mendro, tvx and rcbind with a man page each under a
# prefix, and the installed programs run. Run as
#   cmake -DBUILD_DIR=... -P cmake_install_test.cmake
# cmake --install records what it installed in the build tree.
execute_process(COMMAND test -w ${BUILD_DIR} RESULT_VARIABLE writable)
if(NOT writable EQUAL 0)
  message("SKIPPED: cmake --install writes install_manifest.txt into the "
          "build tree, which this user cannot write")
  return()
endif()
string(RANDOM LENGTH 8 suffix)

set(prefix /tmp/mendro_cmake_install_test_${suffix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(failure "")
foreach(file bin/mendro bin/tvx bin/rcbind
             share/man/man1/mendro.1 share/man/man1/tvx.1 share/man/man1/rcbind.1)
  if(NOT EXISTS ${prefix}/${file})
    string(APPEND failure "not installed: ${file}\n")
  endif()
endforeach()
execute_process(COMMAND ${prefix}/bin/tvx --version
                OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "tvx ${EXPECTED_VERSION}\n")
  string(APPEND failure "installed tvx --version gave ${rc}: '${version}'\n")
endif()
file(READ ${prefix}/share/man/man1/tvx.1 page)
if(NOT page MATCHES "Mendro ${EXPECTED_VERSION}")
  string(APPEND failure "tvx.1 does not name version ${EXPECTED_VERSION}\n")
endif()
file(READ ${prefix}/share/man/man1/mendro.1 page)
if(NOT page MATCHES "\n\\.B ${EXPECTED_LEVEL_NAME}\n" OR page MATCHES "@")
  string(APPEND failure "mendro.1 does not name level ${EXPECTED_LEVEL_NAME}\n")
endif()
file(REMOVE_RECURSE ${prefix})
if(failure)
  message(FATAL_ERROR "${failure}")
endif()

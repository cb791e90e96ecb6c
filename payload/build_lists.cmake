# Included by the top-level CMakeLists.txt before any folder: the lists the
# build makes its targets from (payload/build_lists.h), read from the
# update's descriptions by the program's own readers. write_build_lists is
# compiled from the program's sources and run when the build is configured;
# the set() lines it writes are included here. A description that its
# reader refuses stops the build with the reader's message, which names the
# line: the compiler's for product/managed_files.def, rcbind's parser's for
# payload/mendro.rc. Editing either configures the build again.
set(PAYLOAD_DESCRIPTION ${PROJECT_SOURCE_DIR}/payload/mendro.rc)
set(build_lists_dir ${CMAKE_BINARY_DIR}/CMakeFiles/build_lists)
set(build_lists_sources
  ${PROJECT_SOURCE_DIR}/payload/write_build_lists.cpp
  ${PROJECT_SOURCE_DIR}/payload/build_lists.cpp
  ${PROJECT_SOURCE_DIR}/payload/sample_levels.cpp
  ${PROJECT_SOURCE_DIR}/tools/rc_description.cpp)
set(WRITE_BUILD_LISTS ${build_lists_dir}/write_build_lists)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PAYLOAD_DESCRIPTION}
  ${PROJECT_SOURCE_DIR}/product/levels.h
  ${PROJECT_SOURCE_DIR}/product/managed_files.def
  ${PROJECT_SOURCE_DIR}/product/patch_row.h
  ${PROJECT_SOURCE_DIR}/product/patch_ids.h
  ${PROJECT_SOURCE_DIR}/payload/build_lists.h
  ${PROJECT_SOURCE_DIR}/payload/sample_levels.h
  ${PROJECT_SOURCE_DIR}/tools/rc_description.h
  ${build_lists_sources})

try_compile(build_lists_compiled ${build_lists_dir}/compile
  SOURCES ${build_lists_sources}
  CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}
  CXX_STANDARD 17
  CXX_STANDARD_REQUIRED ON
  OUTPUT_VARIABLE build_lists_output
  COPY_FILE ${WRITE_BUILD_LISTS})
if(NOT build_lists_compiled)
  message(FATAL_ERROR
    "write_build_lists did not compile from product/managed_files.def and "
    "product/levels.h:\n${build_lists_output}")
endif()
execute_process(
  COMMAND ${WRITE_BUILD_LISTS} ${PAYLOAD_DESCRIPTION} ${build_lists_dir}/lists.cmake
  RESULT_VARIABLE build_lists_status
  ERROR_VARIABLE build_lists_errors)
if(NOT build_lists_status EQUAL 0)
  message(FATAL_ERROR "${build_lists_errors}")
endif()
include(${build_lists_dir}/lists.cmake)

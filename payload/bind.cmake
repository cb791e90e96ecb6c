# Included by update/CMakeLists.txt right after mendro is defined: CMake
# attaches a POST_BUILD step only in the directory that defines the target.
# After every link of mendro the payload that payload/mendro.rc describes is
# checked (each patch under the row of its file) and bound; its files are
# found beside the description or in the build's payload folder, where
# payload/CMakeLists.txt makes the sample product's patches (the
# dependencies are set there). A failed check or binding deletes mendro, so
# the next build tries again.
#
# MENDRO_INSTALLED_DIR is the product's installed revision, the one every
# patch will meet: each bound patch is applied to its file there before it
# is bound. The sample product's is made by the build; a vendor without one
# sets it empty, and the check says on one line that it skipped the proof.
list(GET SAMPLE_LEVEL_FOLDERS 0 sample_installed_folder)
set(MENDRO_INSTALLED_DIR "${CMAKE_BINARY_DIR}/payload/${sample_installed_folder}" CACHE PATH
    "The installed revision of the product that the bound patches are proven against (empty: not proven)")
set(against "")
if(NOT MENDRO_INSTALLED_DIR STREQUAL "")
  set(against --against ${MENDRO_INSTALLED_DIR})
endif()

# The check's record (payload/check_payload.cpp), which payload_proof_test
# holds against the payload it finds: it is removed before every link, so a
# build whose check did not run, or did not prove the patches, has none that
# says "proven against".
set(MENDRO_PAYLOAD_RECORD ${CMAKE_BINARY_DIR}/payload/check.record CACHE INTERNAL
    "The record of the build's check of the payload")

# rcbind records the binding in the resource layer's anchor; link it even
# when nothing in mendro reads resources.
target_link_options(mendro PRIVATE "LINKER:--undefined=MendroResourceAnchor")
add_custom_command(TARGET mendro PRE_LINK
  COMMAND ${CMAKE_COMMAND} -E rm -f ${MENDRO_PAYLOAD_RECORD})
add_custom_command(TARGET mendro POST_BUILD
  COMMAND check_payload -I ${CMAKE_BINARY_DIR}/payload ${against}
          --record ${MENDRO_PAYLOAD_RECORD} ${PAYLOAD_DESCRIPTION}
  COMMAND rcbind -I ${CMAKE_BINARY_DIR}/payload
          ${PAYLOAD_DESCRIPTION} $<TARGET_FILE:mendro>
  COMMENT "Checking and binding the payload into mendro")

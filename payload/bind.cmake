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
#
# A payload above level 2 also carries patches from the later earlier
# levels, each proven against its level's revision: MENDRO_LEVEL<L>_DIR for
# level L (by default the sample's build/payload/level<L>). With the
# installed revision's folder empty nothing is proven; with it given, a
# later level's left empty stops the check, naming it.
set(against "")
set(earlier_level_dirs "")
if(NOT MENDRO_INSTALLED_DIR STREQUAL "")
  set(against --against ${MENDRO_INSTALLED_DIR})
  list(LENGTH SAMPLE_LEVEL_FOLDERS level_count)
  math(EXPR last_earlier_level "${level_count} - 1")
  if(last_earlier_level GREATER_EQUAL 2)
    foreach(level RANGE 2 ${last_earlier_level})
      math(EXPR index "${level} - 1")
      list(GET SAMPLE_LEVEL_FOLDERS ${index} folder)
      set(MENDRO_LEVEL${level}_DIR "${CMAKE_BINARY_DIR}/payload/${folder}" CACHE PATH
          "The product's revision at level ${level} that the bound patches from it are proven against")
      list(APPEND against --against ${level}=${MENDRO_LEVEL${level}_DIR})
      list(APPEND earlier_level_dirs "${level}=${MENDRO_LEVEL${level}_DIR}")
    endforeach()
  endif()
endif()
# For payload_proof_test: each later earlier level's folder, as LEVEL=DIR.
set(MENDRO_EARLIER_LEVEL_DIRS "${earlier_level_dirs}" CACHE INTERNAL
    "The folders of the later earlier levels the build's check proves against")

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

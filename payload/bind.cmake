# Included by update/CMakeLists.txt right after mendro is defined: CMake
# attaches a POST_BUILD step only in the directory that defines the target.
# After every link of mendro, rcbind binds the payload that
# payload/CMakeLists.txt puts together (the dependencies are set there).

# rcbind records the binding in the resource layer's anchor; link it even
# when nothing in mendro reads resources.
target_link_options(mendro PRIVATE "LINKER:--undefined=MendroResourceAnchor")
add_custom_command(TARGET mendro POST_BUILD
  COMMAND rcbind ${CMAKE_BINARY_DIR}/payload/mendro.rc $<TARGET_FILE:mendro>
  COMMENT "Binding the payload into mendro")

# SPDX-License-Identifier: MIT
# The export formats (src/formats/): the strict SMF reader and the writers
# of OBJ, PLY, glTF and Garland's SMF behind one dispatcher.  A library room
# of its own so that facetor itself never links it; facetor-export and
# facetor-tree do.
# The PNG writer needs the pictures (src/pictures/build.cmake says when
# they are left out).
if(NOT TARGET facetor_pictures)
  return()
endif()
set(FACETOR_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann's JSON headers")
if(NOT EXISTS ${FACETOR_JSON_HEADERS}/json.hpp)
  # facetor-export and facetor-tree are left out with the formats.
  message(STATUS "Facetor: facetor-export and facetor-tree not built, no nlohmann's JSON headers "
                 "(nlohmann-json3-dev) for the glTF scene: tools/install-deps installs them, then configure again")
  set_property(GLOBAL APPEND PROPERTY FACETOR_PROGRAMS_LEFT_OUT facetor-export facetor-tree)
  return()
endif()
add_library(facetor_formats STATIC
  src/formats/format.cpp
  src/formats/smf_reader.cpp
  src/formats/mesh_view.cpp
  src/formats/obj_writer.cpp
  src/formats/ply_writer.cpp
  src/formats/gltf_writer.cpp
  src/formats/gltf_scene_writer.cpp
  src/formats/garland_writer.cpp
  src/formats/export.cpp
  src/formats/picture_writer.cpp
  src/formats/texture_image.cpp
  src/formats/world_mesh.cpp
  src/formats/obj_scene_writer.cpp
  src/formats/ply_scene_writer.cpp
  src/formats/gltf_motion.cpp
  src/formats/scene_export.cpp
)
target_link_libraries(facetor_formats PUBLIC facetor_lib facetor_pictures facetor_asset facetor_motion)
# stb_image.h, copied beside the build by src/pictures/build.cmake.
target_include_directories(facetor_formats SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/stb-include)
# The glTF scene's JSON through nlohmann's (headers only; a copy beside the
# build serves the cross builds too).
file(COPY ${FACETOR_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/formats-json-include)
target_include_directories(facetor_formats SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/formats-json-include)
facetor_warnings(facetor_formats)

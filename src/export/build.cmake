# SPDX-License-Identifier: MIT
# facetor-export: the converted mesh in the formats of src/formats/.  Its
# run is a small library so that the tests can call it in their process.
if(NOT TARGET facetor_formats)  # left out with the pictures (src/pictures/build.cmake)
  return()
endif()
add_library(facetor_export STATIC src/export/export_run.cpp)
# The scene of an ASE input: read by braces (src/scene/), made an asset
# (src/asset/), written by the scene writers.
target_link_libraries(facetor_export PUBLIC facetor_formats facetor_program facetor_scene facetor_asset)
facetor_warnings(facetor_export)

facetor_add_program(facetor-export MANUAL doc/facetor-export.1 SOURCES src/export/main.cpp LIBRARIES facetor_export)

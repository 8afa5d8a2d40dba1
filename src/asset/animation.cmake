# SPDX-License-Identifier: MIT
# The motion beside the asset (asset/animation.hpp): animation channels,
# cameras and lights made ready for the scene writers.  The standard
# library only, over the asset (its builder's own parts too); facetor
# never links it.
#
# The glTF scene writer adds it to its document (formats/gltf_motion.hpp,
# the asset's declarations only); facetor-export builds it.
if(TARGET facetor_formats)
  target_sources(facetor_formats PRIVATE ${PROJECT_SOURCE_DIR}/src/formats/gltf_motion.cpp)
endif()
if(NOT TARGET facetor_asset)
  return()
endif()
add_library(facetor_motion STATIC src/asset/animation.cpp)
target_link_libraries(facetor_motion PUBLIC facetor_asset)
facetor_warnings(facetor_motion)
if(TARGET facetor_export)
  target_link_libraries(facetor_export PUBLIC facetor_motion)
endif()

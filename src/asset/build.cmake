# SPDX-License-Identifier: MIT
# The asset (asset/asset.hpp): the scene made ready for every scene writer,
# over the scene reader.  The standard library only, like the scene; the
# writers, the Python module and the pictures take it, and facetor never
# links it.
if(NOT TARGET facetor_scene)
  return()
endif()
add_library(facetor_asset STATIC
  src/asset/asset.cpp
  src/asset/transforms.cpp
  src/asset/mesh_builder.cpp
  src/asset/normals.cpp
  src/asset/materials.cpp
  src/asset/textures.cpp
)
target_link_libraries(facetor_asset PUBLIC facetor_scene)
facetor_warnings(facetor_asset)

# The motion beside the asset (asset/animation.hpp): animation channels,
# cameras and lights made ready for the scene writers; a library of its own
# so that what takes the asset alone (the Python module's scene) links none
# of it.
add_library(facetor_motion STATIC src/asset/animation.cpp)
target_link_libraries(facetor_motion PUBLIC facetor_asset)
facetor_warnings(facetor_motion)

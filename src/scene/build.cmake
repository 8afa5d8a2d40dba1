# SPDX-License-Identifier: MIT
# The ASE scene read by its braces (scene/scene.hpp): the standard library
# only, like the core, which it watches read the same file; facetor-split,
# facetor-merge and facetor-tree --merge read through it, and facetor never
# links it.
add_library(facetor_scene STATIC src/scene/scene_reader.cpp)
target_link_libraries(facetor_scene PUBLIC facetor_lib)
facetor_warnings(facetor_scene)

# SPDX-License-Identifier: MIT
# The rewriting of ASE files into ASE that facetor reads whole (split and
# merge), on the scene reader (scene/): the standard library only, like the
# core; facetor-split, facetor-merge and facetor-tree --merge link it.
add_library(facetor_rewrite STATIC
  src/rewrite/ase_text.cpp
  src/rewrite/rewrite.cpp)
target_link_libraries(facetor_rewrite PUBLIC facetor_scene)
facetor_warnings(facetor_rewrite)

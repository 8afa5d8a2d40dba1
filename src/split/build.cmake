# SPDX-License-Identifier: MIT
# facetor-split and facetor-merge: an ASE file rewritten into ASE that
# facetor reads whole (rewrite/).
add_library(facetor_split STATIC src/split/split_run.cpp)
target_link_libraries(facetor_split PUBLIC facetor_rewrite facetor_program)
facetor_warnings(facetor_split)

facetor_add_program(facetor-split MANUAL doc/facetor-split.1 SOURCES src/split/main.cpp LIBRARIES facetor_split)
facetor_add_program(facetor-merge MANUAL doc/facetor-merge.1 SOURCES src/split/main.cpp LIBRARIES facetor_split)
target_compile_definitions(facetor-merge PRIVATE FACETOR_REWRITE_MERGE)

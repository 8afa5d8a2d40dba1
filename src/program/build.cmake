# SPDX-License-Identifier: MIT
# The one entry of every program (src/program/): the standard streams,
# signals, out of memory, the Windows command line, and the companions'
# command lines through getopt_long.  A library room of its own, beside the
# library (which never includes it) and below every program's room.
add_library(facetor_program STATIC src/program/entry.cpp src/program/options.cpp)
target_link_libraries(facetor_program PUBLIC facetor_lib)
facetor_warnings(facetor_program)

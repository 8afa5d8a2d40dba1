# SPDX-License-Identifier: MIT
# facetor-check: the same reader with a watcher (report/), telling what a
# conversion keeps and drops.
if(NOT TARGET facetor_page)  # its HTML report (src/pictures/build.cmake)
  return()
endif()
add_library(facetor_check STATIC src/check/check_run.cpp)
target_link_libraries(facetor_check PUBLIC facetor_lib facetor_page facetor_program)
facetor_warnings(facetor_check)

facetor_add_program(facetor-check MANUAL doc/facetor-check.1 SOURCES src/check/main.cpp LIBRARIES facetor_check)

# The schema of its JSON report, shipped with its manual: in the package's
# documentation folder (/usr/share/doc/facetor), beside the programs in the
# Windows ZIP.
if(WIN32)
  facetor_windows_text(doc/facetor-check.schema.json . facetor-check.schema.json)
else()
  install(FILES doc/facetor-check.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# SPDX-License-Identifier: MIT
# facetor-tree: a folder tree of exports converted on every core, with a
# manifest.  Its own room; it reads the manifests of earlier runs with
# nlohmann's JSON parser (Debian's nlohmann-json3-dev, headers only, so a
# copy beside the build serves the cross builds too).
if(NOT TARGET facetor_formats)  # left out with the pictures (src/pictures/build.cmake)
  return()
endif()
find_package(Threads REQUIRED)
configure_file(src/tree/version.hpp.in generated-tree/tree/version.hpp @ONLY)
set(FACETOR_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann's JSON headers, for facetor-tree and the tests")
if(NOT EXISTS ${FACETOR_JSON_HEADERS}/json.hpp)
  # The other programs build without it.
  message(STATUS "Facetor: facetor-tree not built, no nlohmann's JSON headers (nlohmann-json3-dev): "
                 "tools/install-deps installs them, then configure again")
  return()
endif()
file(COPY ${FACETOR_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/tree-json-include)

add_library(facetor_tree STATIC
  src/tree/sha256.cpp
  src/tree/plan.cpp
  src/tree/manifest.cpp
  src/tree/convert_file.cpp
  src/tree/options.cpp
  src/tree/tree_run.cpp)
if(WIN32)
  target_sources(facetor_tree PRIVATE src/tree/system_windows.cpp)
else()
  target_sources(facetor_tree PRIVATE src/tree/system_posix.cpp)
endif()
target_link_libraries(facetor_tree PUBLIC facetor_lib facetor_formats facetor_rewrite facetor_program Threads::Threads)
target_include_directories(facetor_tree PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated-tree)
target_include_directories(facetor_tree SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/tree-json-include)
facetor_warnings(facetor_tree)

facetor_add_program(facetor-tree MANUAL doc/facetor-tree.1 SOURCES src/tree/main.cpp LIBRARIES facetor_tree facetor_page)
# The schema of DST/manifest.json, beside facetor-check's.
if(WIN32)
  facetor_windows_text(doc/facetor-tree-manifest.schema.json . facetor-tree-manifest.schema.json)
else()
  install(FILES doc/facetor-tree-manifest.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

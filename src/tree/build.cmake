# SPDX-License-Identifier: MIT
# facetor-tree: a folder tree of exports converted on every core, with a
# manifest.  Its own room; it writes and reads its manifests with
# nlohmann's JSON (Debian's nlohmann-json3-dev, headers only, so a
# copy beside the build serves the cross builds too).
if(NOT TARGET facetor_formats)  # left out with the pictures (src/pictures/build.cmake)
  return()
endif()
find_package(Threads REQUIRED)
set(FACETOR_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann's JSON headers, for facetor-tree and the tests")
if(NOT EXISTS ${FACETOR_JSON_HEADERS}/json.hpp)
  # The other programs build without it.
  message(STATUS "Facetor: facetor-tree not built, no nlohmann's JSON headers (nlohmann-json3-dev): "
                 "tools/install-deps installs them, then configure again")
  set_property(GLOBAL APPEND PROPERTY FACETOR_PROGRAMS_LEFT_OUT facetor-tree)
  return()
endif()
file(COPY ${FACETOR_JSON_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/tree-json-include)
# The manifest's SHA-256: the system's own on Windows (BCrypt), Nettle
# elsewhere (Debian's nettle-dev; a cross build wants the target's).
if(NOT WIN32)
  find_path(FACETOR_NETTLE_INCLUDE nettle/sha2.h)
  find_library(FACETOR_NETTLE_LIBRARY nettle)
  if(NOT FACETOR_NETTLE_INCLUDE OR NOT FACETOR_NETTLE_LIBRARY)
    message(STATUS "Facetor: facetor-tree not built, no Nettle for SHA-256 (nettle-dev, or the target's "
                   "nettle-dev:ARCH when cross-compiling): tools/install-deps installs it, then configure again")
    set_property(GLOBAL APPEND PROPERTY FACETOR_PROGRAMS_LEFT_OUT facetor-tree)
    return()
  endif()
endif()

add_library(facetor_tree STATIC
  src/tree/options.cpp
  src/tree/sha256.cpp
  src/tree/plan.cpp
  src/tree/manifest.cpp
  src/tree/convert_file.cpp
  src/tree/tree_run.cpp)
if(WIN32)
  target_sources(facetor_tree PRIVATE src/tree/system_windows.cpp src/tree/sha256_windows.cpp)
  target_link_libraries(facetor_tree PRIVATE bcrypt)
else()
  target_sources(facetor_tree PRIVATE src/tree/system_posix.cpp src/tree/sha256_nettle.cpp)
  target_include_directories(facetor_tree SYSTEM PRIVATE ${FACETOR_NETTLE_INCLUDE})
  target_link_libraries(facetor_tree PRIVATE ${FACETOR_NETTLE_LIBRARY})
endif()
target_link_libraries(facetor_tree PUBLIC facetor_lib facetor_formats facetor_asset facetor_rewrite facetor_program Threads::Threads)
target_include_directories(facetor_tree SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/tree-json-include)
facetor_warnings(facetor_tree)

facetor_add_program(facetor-tree MANUAL doc/facetor-tree.1 SOURCES src/tree/main.cpp LIBRARIES facetor_tree facetor_page)
# The schema of DST/manifest.json, beside facetor-check's.
if(WIN32)
  facetor_windows_text(doc/facetor-tree-manifest.schema.json . facetor-tree-manifest.schema.json)
else()
  install(FILES doc/facetor-tree-manifest.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

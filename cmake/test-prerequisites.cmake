# SPDX-License-Identifier: MIT
# Whether the tests are built.  FACETOR_BUILD_TESTS is AUTO unless asked
# for: AUTO builds them when GoogleTest, nlohmann's JSON headers and stb's are
# there and otherwise configures the programs alone, saying in one line how
# to get the tests; ON (what the presets ask for) fails without them, with
# the same hint; OFF leaves them out.  The decision is made again at every
# configure, so that installing the packages and configuring again is
# enough.  Afterwards FACETOR_BUILD_TESTS is ON or OFF for the rest of the
# project (a normal variable over the cache entry, which keeps AUTO).
set(FACETOR_BUILD_TESTS AUTO CACHE STRING
    "Build the tests: AUTO (when GoogleTest, nlohmann-json and stb are there), ON or OFF")
set_property(CACHE FACETOR_BUILD_TESTS PROPERTY STRINGS AUTO ON OFF)
set(FACETOR_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann's JSON headers, for the tests")
# The tests run facetor-check, which needs stb's headers (src/pictures/build.cmake),
# and decode its pictures with stb_image.h.
set(FACETOR_STB_HEADERS /usr/include/stb CACHE PATH "stb's headers (stb_easy_font.h, stb_image.h)")

string(TOUPPER "${FACETOR_BUILD_TESTS}" facetor_tests_wanted)
if(facetor_tests_wanted STREQUAL "AUTO" OR FACETOR_BUILD_TESTS)
  set(facetor_tests_missing "")
  if(CMAKE_CROSSCOMPILING)
    # Built from the sources that Debian's googletest package installs
    # (tests/CMakeLists.txt), since no GoogleTest package is for the target.
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      list(APPEND facetor_tests_missing "GoogleTest's sources (googletest)")
    endif()
    set(facetor_tests_hint "tools/install-deps --windows or --cross")
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      list(APPEND facetor_tests_missing "GoogleTest (libgtest-dev)")
    endif()
    set(facetor_tests_hint "tools/install-deps")
  endif()
  if(NOT EXISTS ${FACETOR_JSON_HEADERS}/json.hpp)
    list(APPEND facetor_tests_missing "nlohmann's JSON headers (nlohmann-json3-dev)")
  endif()
  if(NOT EXISTS ${FACETOR_STB_HEADERS}/stb_easy_font.h OR NOT EXISTS ${FACETOR_STB_HEADERS}/stb_image.h)
    list(APPEND facetor_tests_missing "stb's headers (libstb-dev)")
  endif()

  if(facetor_tests_missing STREQUAL "")
    set(FACETOR_BUILD_TESTS ON)
  else()
    list(JOIN facetor_tests_missing " and " facetor_tests_missing)
    if(facetor_tests_wanted STREQUAL "AUTO")
      message(NOTICE "Facetor: tests off, no ${facetor_tests_missing}: "
                     "${facetor_tests_hint} installs them, then configure again")
      set(FACETOR_BUILD_TESTS OFF)
    else()
      message(FATAL_ERROR "FACETOR_BUILD_TESTS is ON, but there is no ${facetor_tests_missing}: "
                          "${facetor_tests_hint} installs them (or configure with -DFACETOR_BUILD_TESTS=OFF)")
    endif()
  endif()
else()
  set(FACETOR_BUILD_TESTS OFF)
endif()

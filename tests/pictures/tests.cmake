# SPDX-License-Identifier: MIT
# The pictures and the report page: unit tests of both rooms, the programs
# that write them (facetor-export's svg and png, facetor-check --html), and
# the page in a real browser.
add_executable(facetor_pictures_tests pictures/picture_test.cpp pictures/page_test.cpp)
target_link_libraries(facetor_pictures_tests PRIVATE facetor_page GTest::gtest GTest::gtest_main)
facetor_warnings(facetor_pictures_tests)
add_dependencies(facetor_pictures_tests facetor facetor-check facetor-export)
# The tests decode the PNGs with stb's decoder, from the same package as
# the encoder, copied beside the build like it.
file(COPY ${FACETOR_STB_HEADERS}/stb_image.h DESTINATION ${CMAKE_BINARY_DIR}/stb-include/stb)
target_include_directories(facetor_pictures_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(facetor_pictures_tests SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/stb-include)
target_compile_definitions(facetor_pictures_tests PRIVATE
  FACETOR_BINARY="$<TARGET_FILE:facetor>"
  FACETOR_CHECK_BINARY="$<TARGET_FILE:facetor-check>"
  FACETOR_EXPORT_BINARY="$<TARGET_FILE:facetor-export>"
  FACETOR_EXAMPLES="${PROJECT_SOURCE_DIR}/examples"
  FACETOR_PICTURE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/pictures/fixtures"
  FACETOR_CORPUS="${FACETOR_CORPUS_DIR}"
  FACETOR_VERSION_TEXT="${PROJECT_VERSION}"
  FACETOR_PNG_ZLIB=$<BOOL:${FACETOR_PNG_ZLIB}>)
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND FACETOR_QEMU)
  target_compile_definitions(facetor_pictures_tests PRIVATE FACETOR_EMULATOR="${FACETOR_QEMU}")
endif()
# facetor-tree writes DST/index.html through the page's writer.
if(TARGET facetor-tree)
  add_dependencies(facetor_pictures_tests facetor-tree)
  target_compile_definitions(facetor_pictures_tests PRIVATE FACETOR_TREE_BINARY="$<TARGET_FILE:facetor-tree>")
endif()
gtest_discover_tests(facetor_pictures_tests DISCOVERY_TIMEOUT 120)

# The page in headless Chromium (tests/pictures/browser_test.py): skipped,
# saying why, on a machine without Chromium; CI (CI=true) fails instead.
# The screenshots stay in pictures-browser/ of the build folder.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(FACETOR_PYTHON3 python3 REQUIRED)
  add_test(NAME PicturesInBrowser
    COMMAND ${FACETOR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/pictures/browser_test.py
      --check $<TARGET_FILE:facetor-check> --out ${CMAKE_BINARY_DIR}/pictures-browser --corpus ${FACETOR_CORPUS_DIR}
      $<$<TARGET_EXISTS:facetor-tree>:--tree> $<$<TARGET_EXISTS:facetor-tree>:$<TARGET_FILE:facetor-tree>>)
  set_tests_properties(PicturesInBrowser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The pictures' and the page's rooms keep no mutable state either.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  foreach(lib facetor_pictures facetor_page)
    add_test(NAME ${lib}HasNoMutableStatics COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/mutable_statics_test.sh $<TARGET_FILE:${lib}>)
    set_tests_properties(${lib}HasNoMutableStatics PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()

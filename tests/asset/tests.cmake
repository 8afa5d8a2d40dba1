# SPDX-License-Identifier: MIT
# The asset (src/asset/): hand-made scenes whose answer is known, the
# texture search on a folder tree the test makes, and the corpus (every
# vertex back where the file puts it).
if(TARGET facetor_asset)
  add_executable(facetor_asset_tests ${CMAKE_CURRENT_LIST_DIR}/asset_test.cpp ${CMAKE_CURRENT_LIST_DIR}/textures_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/asset_corpus_test.cpp)
  target_link_libraries(facetor_asset_tests PRIVATE facetor_asset GTest::gtest GTest::gtest_main)
  target_include_directories(facetor_asset_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  facetor_warnings(facetor_asset_tests)
  # tests/test_support.hpp (its scratch folders) names facetor, which these tests never run.
  target_compile_definitions(facetor_asset_tests PRIVATE FACETOR_CORPUS="${FACETOR_CORPUS_DIR}"
                             FACETOR_BINARY="$<TARGET_FILE:facetor>")
  gtest_discover_tests(facetor_asset_tests DISCOVERY_TIMEOUT 120)
  if(NOT CMAKE_CROSSCOMPILING)
    # The asset keeps no mutable state in static storage either.
    add_test(NAME AssetMutableStatics
             COMMAND ${PROJECT_SOURCE_DIR}/tests/mutable_statics_test.sh $<TARGET_FILE:facetor_asset>)
    set_tests_properties(AssetMutableStatics PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

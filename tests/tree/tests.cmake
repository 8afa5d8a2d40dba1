# SPDX-License-Identifier: MIT
# facetor-tree's tests: its parts in-process (tree_tests), and the program
# end to end (tree_test.sh, one behaviour per test; Python's jsonschema
# checks the manifests, GNU parallel runs the shards: tools/install-deps
# --tree).
if(NOT TARGET facetor-tree)
  return()
endif()
add_executable(tree_tests ${CMAKE_CURRENT_LIST_DIR}/tree_parts_test.cpp)
target_link_libraries(tree_tests PRIVATE facetor_tree GTest::gtest GTest::gtest_main)
facetor_warnings(tree_tests)
target_compile_definitions(tree_tests PRIVATE FACETOR_BINARY="$<TARGET_FILE:facetor>"
  FACETOR_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
gtest_discover_tests(tree_tests DISCOVERY_TIMEOUT 120)

if(NOT CMAKE_CROSSCOMPILING)
  foreach(mode corpus refusals incremental shards interrupt through-dst hostile-dst memory odd-inputs backslash one-read changing stale)
    add_test(NAME Tree.${mode} COMMAND ${CMAKE_CURRENT_LIST_DIR}/tree_test.sh ${mode}
             $<TARGET_FILE:facetor> $<TARGET_FILE:facetor-tree> ${FACETOR_CORPUS_DIR})
    set_tests_properties(Tree.${mode} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()

# SPDX-License-Identifier: MIT
# The scene reader, and facetor-split and facetor-merge: the rewrite room's parts, the programs on
# fixtures, and on the corpus against facetor, facetor-check and Assimp.
if(TARGET facetor_rewrite AND TARGET facetor-split AND TARGET facetor-merge)
  add_executable(facetor_split_tests ${CMAKE_CURRENT_LIST_DIR}/rewrite_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scene_test.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/split_programs_test.cpp)
  find_package(Threads REQUIRED)
  target_link_libraries(facetor_split_tests PRIVATE facetor_rewrite GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(facetor_split_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  facetor_warnings(facetor_split_tests)
  add_dependencies(facetor_split_tests facetor facetor-check facetor-split facetor-merge)
  # Assimp's command-line tool (Debian's assimp-utils, tools/install-deps
  # --readers) is the reader no one here wrote: the corpus tests compare
  # with its triangles, and skip without it only off CI.
  if(NOT CMAKE_CROSSCOMPILING)
    find_program(FACETOR_ASSIMP assimp)
  endif()
  if(NOT FACETOR_ASSIMP)
    set(FACETOR_ASSIMP "")
  endif()
  target_compile_definitions(facetor_split_tests PRIVATE
    FACETOR_BINARY="$<TARGET_FILE:facetor>"
    FACETOR_CHECK_BINARY="$<TARGET_FILE:facetor-check>"
    FACETOR_SPLIT_BINARY="$<TARGET_FILE:facetor-split>"
    FACETOR_MERGE_BINARY="$<TARGET_FILE:facetor-merge>"
    FACETOR_ASSIMP_BINARY="${FACETOR_ASSIMP}"
    FACETOR_CORPUS="${FACETOR_CORPUS_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # The native build's tests compare with Assimp; a cross build's skip that.
    target_compile_definitions(facetor_split_tests PRIVATE FACETOR_CROSS_BUILD=1)
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND FACETOR_QEMU)
    target_compile_definitions(facetor_split_tests PRIVATE FACETOR_EMULATOR="${FACETOR_QEMU}")
  endif()
  gtest_discover_tests(facetor_split_tests DISCOVERY_TIMEOUT 120)
  if(NOT CMAKE_CROSSCOMPILING)
    # The rewrite room keeps no mutable state in static storage either.
    add_test(NAME RewriteMutableStatics
             COMMAND ${PROJECT_SOURCE_DIR}/tests/mutable_statics_test.sh $<TARGET_FILE:facetor_rewrite>)
    set_tests_properties(RewriteMutableStatics PROPERTIES SKIP_RETURN_CODE 77)
    add_test(NAME SceneMutableStatics
             COMMAND ${PROJECT_SOURCE_DIR}/tests/mutable_statics_test.sh $<TARGET_FILE:facetor_scene>)
    set_tests_properties(SceneMutableStatics PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

# SPDX-License-Identifier: MIT
# Animation, cameras and lights: the scene reader's *SCENE, *TM_ANIMATION and
# settings, and the motion built from them (asset/animation.hpp), on
# hand-made files whose poses are known and on the three animated corpus
# files (with the asset, where this build has it).
if(TARGET facetor_motion)
  add_executable(facetor_motion_tests ${CMAKE_CURRENT_LIST_DIR}/motion_test.cpp)
  target_link_libraries(facetor_motion_tests PRIVATE facetor_motion GTest::gtest GTest::gtest_main)
  if(TARGET facetor_asset)
    target_link_libraries(facetor_motion_tests PRIVATE facetor_asset)
    target_compile_definitions(facetor_motion_tests PRIVATE FACETOR_HAVE_ASSET=1)
  endif()
  target_include_directories(facetor_motion_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  facetor_warnings(facetor_motion_tests)
  target_compile_definitions(facetor_motion_tests PRIVATE FACETOR_CORPUS="${FACETOR_CORPUS_DIR}")
  gtest_discover_tests(facetor_motion_tests DISCOVERY_TIMEOUT 120)
endif()

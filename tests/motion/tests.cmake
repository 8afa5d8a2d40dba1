# SPDX-License-Identifier: MIT
# Animation, cameras and lights: the scene reader's *SCENE, *TM_ANIMATION and
# settings, and the motion built from them (asset/animation.hpp), on
# hand-made files whose poses are known and on the three animated corpus
# files.
if(TARGET facetor_motion)
  add_executable(facetor_motion_tests ${CMAKE_CURRENT_LIST_DIR}/motion_test.cpp)
  target_link_libraries(facetor_motion_tests PRIVATE facetor_motion GTest::gtest GTest::gtest_main)
  target_include_directories(facetor_motion_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  facetor_warnings(facetor_motion_tests)
  target_compile_definitions(facetor_motion_tests PRIVATE FACETOR_CORPUS="${FACETOR_CORPUS_DIR}")
  gtest_discover_tests(facetor_motion_tests DISCOVERY_TIMEOUT 120)
endif()

# The motion in a glTF document (formats/gltf_motion.hpp), with nlohmann's
# headers as the formats have them.
if(TARGET facetor_motion AND TARGET facetor_formats)
  add_executable(facetor_gltf_motion_tests ${CMAKE_CURRENT_LIST_DIR}/gltf_motion_test.cpp)
  target_link_libraries(facetor_gltf_motion_tests PRIVATE facetor_formats facetor_motion GTest::gtest GTest::gtest_main)
  target_include_directories(facetor_gltf_motion_tests SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/formats-json-include)
  facetor_warnings(facetor_gltf_motion_tests)
  gtest_discover_tests(facetor_gltf_motion_tests DISCOVERY_TIMEOUT 120)
endif()

# The animated corpus files through facetor-export, glTF-Validator and
# Blender, each started once for the three (named like the export's other
# real-reader tests, so that the sanitizer run leaves it out with them).
if(TARGET facetor-export AND NOT CMAKE_CROSSCOMPILING)
  set(FACETOR_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that Debian's python3-meshio is installed for")
  add_test(NAME export_real_readers.motion
    COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/motion_readers.py
            --bin ${CMAKE_BINARY_DIR} --validator ${PROJECT_SOURCE_DIR}/tools/readers/validate-gltf.js
            ${FACETOR_CORPUS_DIR})
  set_tests_properties(export_real_readers.motion PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

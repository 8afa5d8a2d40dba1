# SPDX-License-Identifier: MIT
# facetor-export: the SMF reader, the writers and the program in the tests'
# process and as a program; then its files against real readers (Khronos's
# glTF-Validator, Assimp, meshio) on the example, every corpus file and a
# fixture with faces to leave out.
add_executable(facetor_export_tests
  ${CMAKE_CURRENT_LIST_DIR}/smf_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/writers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_program_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_writers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_image_test.cpp
)
target_link_libraries(facetor_export_tests PRIVATE facetor_export facetor_driver GTest::gtest GTest::gtest_main)
target_include_directories(facetor_export_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(facetor_export_tests SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/json-include)
# The texture tests write a JPEG with stb's writer and decode the PNGs made
# with its decoder (the same package as the decoder the formats use).
file(COPY ${FACETOR_STB_HEADERS}/stb_image.h ${FACETOR_STB_HEADERS}/stb_image_write.h
     DESTINATION ${CMAKE_BINARY_DIR}/stb-include/stb)
target_include_directories(facetor_export_tests SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/stb-include)
facetor_warnings(facetor_export_tests)
add_dependencies(facetor_export_tests facetor facetor-export)
target_compile_definitions(facetor_export_tests PRIVATE
  FACETOR_BINARY="$<TARGET_FILE:facetor>"
  FACETOR_EXPORT_BINARY="$<TARGET_FILE:facetor-export>"
  FACETOR_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  FACETOR_EXPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures"
  FACETOR_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND FACETOR_QEMU)
  target_compile_definitions(facetor_export_tests PRIVATE FACETOR_EMULATOR="${FACETOR_QEMU}")
endif()
gtest_discover_tests(facetor_export_tests DISCOVERY_TIMEOUT 120)

# The real readers run on this machine's build only.  Debian's meshio is
# installed for /usr/bin/python3, which need not be the first python3 on
# PATH; the script skips (77) where a reader is missing, and fails instead
# when CI=true.
if(NOT CMAKE_CROSSCOMPILING)
  set(FACETOR_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that Debian's python3-meshio is installed for")
  file(GLOB corpus_files ${FACETOR_CORPUS_DIR}/*.ase)
  foreach(input ${PROJECT_SOURCE_DIR}/examples/box.ase ${CMAKE_CURRENT_LIST_DIR}/fixtures/dropped.smf ${corpus_files})
    get_filename_component(stem ${input} NAME)
    add_test(NAME export_real_readers.${stem}
      COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/real_readers.py
              --bin ${CMAKE_BINARY_DIR} --validator ${PROJECT_SOURCE_DIR}/tools/readers/validate-gltf.js ${input})
    set_tests_properties(export_real_readers.${stem} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
  if(NOT corpus_files)
    message(STATUS "No corpus at ${FACETOR_CORPUS_DIR}: the export's real-reader tests run on the example alone")
  endif()
  # The scenes of the whole corpus in one test, each reader started once for
  # all of it (Blender's start alone is seconds); named like the others so
  # that the sanitizer run leaves it out with them.
  add_test(NAME export_real_readers.scenes
    COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scene_readers.py
            --bin ${CMAKE_BINARY_DIR} --validator ${PROJECT_SOURCE_DIR}/tools/readers/validate-gltf.js
            ${FACETOR_CORPUS_DIR})
  set_tests_properties(export_real_readers.scenes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
  # The OBJ (+ .mtl) and PLY scenes of the whole corpus against Blender,
  # Assimp and meshio, and Blender's render of the textured asset: one
  # Python and one Blender process (some 14 CPU-seconds in all).
  add_test(NAME export_real_readers.obj_ply_scenes
    COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/obj_scene_readers.py
            --bin ${CMAKE_BINARY_DIR} ${FACETOR_CORPUS_DIR})
  set_tests_properties(export_real_readers.obj_ply_scenes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
endif()

# The formats keep their state in the writers' and the reader's objects.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME FormatsHaveNoMutableStatics COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/mutable_statics_test.sh
           $<TARGET_FILE:facetor_formats>)
  set_tests_properties(FormatsHaveNoMutableStatics PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Every program on the same broken inputs, their verdicts against
# facetor-check's (report/verdict.hpp: one rule for what is lost).
if(TARGET facetor_page AND TARGET facetor-check AND TARGET facetor-split AND TARGET facetor-merge AND TARGET facetor-tree)
  add_executable(facetor_verdict_tests ${CMAKE_CURRENT_LIST_DIR}/verdicts_test.cpp)
  target_link_libraries(facetor_verdict_tests PRIVATE facetor_page GTest::gtest GTest::gtest_main)
  target_include_directories(facetor_verdict_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(facetor_verdict_tests SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/json-include)
  facetor_warnings(facetor_verdict_tests)
  add_dependencies(facetor_verdict_tests facetor facetor-check facetor-export facetor-split facetor-merge facetor-tree)
  target_compile_definitions(facetor_verdict_tests PRIVATE
    FACETOR_BINARY="$<TARGET_FILE:facetor>"
    FACETOR_CHECK_BINARY="$<TARGET_FILE:facetor-check>"
    FACETOR_EXPORT_BINARY="$<TARGET_FILE:facetor-export>"
    FACETOR_SPLIT_BINARY="$<TARGET_FILE:facetor-split>"
    FACETOR_MERGE_BINARY="$<TARGET_FILE:facetor-merge>"
    FACETOR_TREE_BINARY="$<TARGET_FILE:facetor-tree>"
    FACETOR_CORPUS="${FACETOR_CORPUS_DIR}")
  if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND FACETOR_QEMU)
    target_compile_definitions(facetor_verdict_tests PRIVATE FACETOR_EMULATOR="${FACETOR_QEMU}")
  endif()
  gtest_discover_tests(facetor_verdict_tests DISCOVERY_TIMEOUT 120)
endif()

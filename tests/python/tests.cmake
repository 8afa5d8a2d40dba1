# SPDX-License-Identifier: MIT
# The Python package against the programs, meshio and Blender: each a real
# caller started once for the example and the whole corpus, on the release
# build alone (the sanitizer presets leave the module out: a Python process
# cannot load an instrumented module).  Each skips (77) where its reader is
# missing, and fails instead when CI=true.
if(NOT TARGET facetor_python)
  return()
endif()
file(GLOB python_corpus ${FACETOR_CORPUS_DIR}/*.ase)
set(python_inputs ${PROJECT_SOURCE_DIR}/examples/box.ase ${python_corpus})
# --setpriv: as root (CI's containers), the unreadable file is tried as nobody.
add_test(NAME Python.Module
  COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/module_test.py --bin ${CMAKE_BINARY_DIR} --setpriv
          ${python_inputs})
add_test(NAME Python.Meshio
  COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/meshio_test.py --bin ${CMAKE_BINARY_DIR} ${python_inputs})
set_tests_properties(Python.Module Python.Meshio PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# Debian's Blender, with the add-on installed from its zip.
add_test(NAME Blender.AddOn
  COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/blender_test.py --bin ${CMAKE_BINARY_DIR}
          --zip ${CMAKE_BINARY_DIR}/facetor-blender-addon.zip ${python_inputs})
set_tests_properties(Blender.AddOn PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

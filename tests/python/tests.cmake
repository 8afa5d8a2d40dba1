# SPDX-License-Identifier: MIT
# The Python package against the programs, meshio and Blender: each a real
# caller started once for the example and the whole corpus, on the release
# build alone (the sanitizer presets leave the module out: a Python process
# cannot load an instrumented module).  Each skips (77) where its reader is
# missing, and fails instead when CI=true.
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()
string(TOUPPER "${FACETOR_BUILD_PYTHON}" python_wanted)
if(NOT TARGET facetor_python AND python_wanted STREQUAL "OFF")
  return()  # left out on purpose (the sanitizer and fuzz presets)
elseif(NOT TARGET facetor_python)
  # Left out for want of pybind11: said as a skip, and a failure when CI=true.
  add_test(NAME Python.Module COMMAND sh -c
    "echo 'SKIP: the Python module is not built (tools/install-deps installs pybind11)'; [ \"$CI\" != true ] || exit 1; exit 77")
  set_tests_properties(Python.Module PROPERTIES SKIP_RETURN_CODE 77)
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

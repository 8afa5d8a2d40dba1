# SPDX-License-Identifier: MIT
# The Python package facetor/ (the module _facetor over the library, its
# Python side, the meshio plugin) and the Blender add-on built on it, with
# Debian's pybind11 for Debian's python3.  FACETOR_BUILD_PYTHON: AUTO (the
# default) builds them when pybind11 and the python3 headers are found on a
# native build, ON fails without them, OFF leaves them out.  Installed into
# Debian's layout for python3 (lib/python3/dist-packages under the prefix),
# in the component `python`, which CPack makes the package python3-facetor.
set(FACETOR_BUILD_PYTHON AUTO CACHE STRING
    "Build the Python module and the Blender add-on: AUTO (when pybind11 is found), ON or OFF")
set_property(CACHE FACETOR_BUILD_PYTHON PROPERTY STRINGS AUTO ON OFF)
set(FACETOR_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that Debian's python3-meshio is installed for")
set(FACETOR_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
    "Where the package facetor/ is installed, under the prefix (Debian's python3 layout)")
set(FACETOR_BLENDER_ADDON_DIR share/blender/scripts/addons CACHE STRING
    "Where the Blender add-on is installed, under the prefix (Debian's Blender reads it there)")

string(TOUPPER "${FACETOR_BUILD_PYTHON}" facetor_python_wanted)
set(facetor_python_missing "")
if(facetor_python_wanted STREQUAL "OFF")
  return()
elseif(CMAKE_CROSSCOMPILING OR WIN32)
  # The module is for the python3 of the machine it is built on.
  if(facetor_python_wanted STREQUAL "ON")
    message(FATAL_ERROR "FACETOR_BUILD_PYTHON=ON: the Python module is built natively on Linux only")
  endif()
  return()
else()
  # Debian's python3, not the first python3 on PATH (a pyenv one has no
  # numpy or meshio of Debian's).
  set(PYTHON_EXECUTABLE ${FACETOR_SYSTEM_PYTHON})
  find_package(pybind11 CONFIG QUIET)
  if(NOT pybind11_FOUND)
    set(facetor_python_missing "pybind11 for python3 (pybind11-dev python3-pybind11 python3-dev python3-numpy)")
  endif()
endif()
if(facetor_python_missing)
  if(facetor_python_wanted STREQUAL "ON")
    message(FATAL_ERROR "FACETOR_BUILD_PYTHON=ON needs ${facetor_python_missing}: run tools/install-deps")
  endif()
  # Not a program: tools/install-deps (the tests' packages), not --only-build, brings pybind11.
  message(STATUS "Facetor: the Python module and the Blender add-on left out, they need ${facetor_python_missing}: "
                 "tools/install-deps installs it")
  return()
endif()

# The module is a shared object, so the libraries it takes are built again
# from their sources as position-independent code (the programs keep
# theirs as they are).
function(facetor_pic_copy target)
  get_target_property(sources ${target} SOURCES)
  add_library(${target}_pic STATIC EXCLUDE_FROM_ALL ${sources})
  set_target_properties(${target}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target}_pic PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${target}_pic PUBLIC cxx_std_20)
  facetor_warnings(${target}_pic)
endfunction()
facetor_pic_copy(facetor_lib)
pybind11_add_module(facetor_python MODULE src/python/module.cpp)
set(facetor_python_scene_libraries "")
# load_scene takes the asset (src/asset/), where this build has it.
if(TARGET facetor_asset)
  facetor_pic_copy(facetor_scene)
  facetor_pic_copy(facetor_asset)
  set(facetor_python_scene_libraries facetor_asset_pic facetor_scene_pic)
  target_compile_definitions(facetor_python PRIVATE FACETOR_PYTHON_SCENE)
endif()
# check gives facetor-check's "scene" member too, where the build has it.
if(TARGET facetor_contents)
  facetor_pic_copy(facetor_contents)
  list(PREPEND facetor_python_scene_libraries facetor_contents_pic)
  target_compile_definitions(facetor_python PRIVATE FACETOR_PYTHON_CONTENTS)
endif()
target_link_libraries(facetor_python PRIVATE ${facetor_python_scene_libraries} facetor_lib_pic)
set_target_properties(facetor_python PROPERTIES OUTPUT_NAME _facetor
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python/facetor)
facetor_warnings(facetor_python)

# The package in the build tree (build/python/facetor), so that tests and
# users import it from there with PYTHONPATH=build/python.
set(facetor_python_sources __init__.py meshio.py scene.py)
foreach(source ${facetor_python_sources})
  configure_file(src/python/facetor/${source} ${CMAKE_BINARY_DIR}/python/facetor/${source} COPYONLY)
endforeach()
list(TRANSFORM facetor_python_sources PREPEND src/python/facetor/)

# The Blender add-on as a zip a Blender user installs from Preferences >
# Add-ons > Install (build/facetor-blender-addon.zip): one folder,
# io_import_ase_facetor/.
set(facetor_addon_sources src/python/blender/io_import_ase_facetor/__init__.py)
set(facetor_addon_zip ${CMAKE_BINARY_DIR}/facetor-blender-addon.zip)
add_custom_command(OUTPUT ${facetor_addon_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${facetor_addon_zip} --format=zip io_import_ase_facetor
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/src/python/blender
  DEPENDS ${facetor_addon_sources} VERBATIM)
add_custom_target(facetor-blender-addon ALL DEPENDS ${facetor_addon_zip})

install(TARGETS facetor_python LIBRARY DESTINATION ${FACETOR_PYTHON_INSTALL_DIR}/facetor COMPONENT python)
install(FILES ${facetor_python_sources} DESTINATION ${FACETOR_PYTHON_INSTALL_DIR}/facetor COMPONENT python)
install(DIRECTORY src/python/blender/io_import_ase_facetor DESTINATION ${FACETOR_BLENDER_ADDON_DIR}
        COMPONENT python PATTERN __pycache__ EXCLUDE)

# SPDX-License-Identifier: MIT
# The Debian package (cmake --workflow --preset package): what the programs
# install (install-rules.cmake), the changelog, the copyright and the example.
facetor_install_doc(doc/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# The example the manual pages point to: /usr/share/doc/facetor/examples,
# with a README written for the installed programs (the repository's
# examples/README.md is for a build tree).
install(FILES examples/box.ase examples/crate.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime)
install(FILES doc/examples-installed.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME README.md
        COMPONENT runtime)
install(PROGRAMS examples/convert-tree.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME facetor)
set(CPACK_PACKAGE_VENDOR "The Facetor authors")
set(CPACK_PACKAGE_CONTACT "Facetor authors <maintainers@users.noreply.c-seed-746e17f0.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ASE to SMF mesh converter")
set(CPACK_PACKAGE_DESCRIPTION "Facetor reads one triangle mesh from an ASE (ASCII Scene Export) file,
as written by 3D Studio MAX and many other tools, and writes it as an SMF
(Simple Model Format v1.5) file with vertices, faces and texture
coordinates, printing a log of what it reads.  Beside it: facetor-check
reports, before converting, what a conversion keeps and what it drops;
facetor-export writes the mesh as OBJ, PLY, glTF or Garland's SMF, or draws
it as SVG or PNG; facetor-split and facetor-merge rewrite a file of several
objects into ASE that facetor reads whole; facetor-tree converts a folder
tree on every core, with a manifest and a report page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Python package and the Blender add-on (src/python/build.cmake), where
# the build has them: a second package, python3-facetor, from the same
# CPack run, each component its own package.
if(TARGET facetor_python)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime python)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME facetor)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-facetor)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for this python3 (its ABI tag in the file name) and
  # takes numpy's arrays; the C and C++ libraries come from shlibdeps.
  execute_process(COMMAND ${FACETOR_SYSTEM_PYTHON} -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE facetor_python_version OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[0-9]+" facetor_python_major "${facetor_python_version}")
  string(REGEX MATCH "[0-9]+$" facetor_python_minor "${facetor_python_version}")
  math(EXPR facetor_python_next "${facetor_python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${facetor_python_version}~), python3 (<< ${facetor_python_major}.${facetor_python_next}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "blender, python3-meshio")
  # Each package's description below the summary both share.
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Facetor for Python, meshio and Blender: the module facetor gives
facetor's conversion of an ASE (ASCII Scene Export) file to SMF with its
exact bytes, facetor-check's report as a dict, facetor's mesh and the whole
scene (nodes, transforms, meshes, materials and textures) as numpy arrays.
facetor.meshio registers .ase with meshio; the Blender add-on Import ASE
(.ase) imports files under File > Import (enable it in Blender's
Preferences).")
  # Byte-compiled after installing and cleaned before removing, as
  # dh_python3 does for Debian's own Python packages.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_SOURCE_DIR}/cmake/python3-facetor/postinst ${CMAKE_CURRENT_SOURCE_DIR}/cmake/python3-facetor/prerm)
  facetor_install_doc(doc/changelog share/doc/python3-facetor python)
  install(FILES doc/copyright DESTINATION share/doc/python3-facetor COMPONENT python)
endif()

# SPDX-License-Identifier: MIT
# POSIX installation and the Debian package (cmake --workflow --preset package).
option(FACETOR_COMPRESS_MANPAGE "Install the manual pages gzip-compressed (as Debian packages want them)" OFF)
install(TARGETS facetor facetor-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants manual pages and the changelog compressed, reproducibly (-n).
function(facetor_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${name}.gz
    COMMAND ${GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${name}.gz
    DEPENDS ${source} VERBATIM)
  add_custom_target(compress-${name} ALL DEPENDS ${name}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz DESTINATION ${destination})
endfunction()

if(FACETOR_COMPRESS_MANPAGE)
  find_program(GZIP gzip REQUIRED)
  facetor_install_compressed(doc/facetor.1 ${CMAKE_INSTALL_MANDIR}/man1)
  facetor_install_compressed(doc/facetor-check.1 ${CMAKE_INSTALL_MANDIR}/man1)
  facetor_install_compressed(doc/changelog ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES doc/facetor.1 doc/facetor-check.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example the manual pages point to: /usr/share/doc/facetor/examples.
install(FILES examples/box.ase examples/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS examples/convert-tree.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME facetor)
set(CPACK_PACKAGE_VENDOR "The Facetor authors")
set(CPACK_PACKAGE_CONTACT "Facetor authors <maintainers@users.noreply.c-seed-746e17f0.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ASE to SMF mesh converter")
set(CPACK_PACKAGE_DESCRIPTION "Facetor reads one triangle mesh from an ASE (ASCII Scene Export) file,
as written by 3D Studio MAX and many other tools, and writes it as an SMF
(Simple Model Format v1.5) file with vertices, faces and texture
coordinates, printing a log of what it reads.  facetor-check reports,
before converting, what a conversion keeps and what it drops.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# SPDX-License-Identifier: MIT
# Windows installation and the ZIP (cmake --workflow --preset windows-package):
# the two programs, README and LICENSE as text with CR LF line ends, the
# manual pages rendered to plain text, and the example, all in one folder.
install(TARGETS facetor facetor-check RUNTIME DESTINATION .)

find_program(GROFF groff REQUIRED)
set(text_files)
foreach(source README.md LICENSE doc/facetor.1 doc/facetor-check.1)
  get_filename_component(stem ${source} NAME_WE)
  if(source MATCHES "[.]1$")
    set(render ${GROFF} -man -Tascii -P-cbou ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  else()
    set(render ${CMAKE_COMMAND} -E cat ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endif()
  add_custom_command(OUTPUT ${stem}.txt
    COMMAND ${render} > ${stem}.lf
    COMMAND ${CMAKE_COMMAND} -DIN=${stem}.lf -DOUT=${stem}.txt -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${source} cmake/crlf.cmake VERBATIM)
  list(APPEND text_files ${CMAKE_CURRENT_BINARY_DIR}/${stem}.txt)
endforeach()
add_custom_target(windows-texts ALL DEPENDS ${text_files})
install(FILES ${text_files} DESTINATION .)
install(FILES examples/box.ase examples/README.md DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME facetor)
set(CPACK_PACKAGE_VENDOR "The Facetor authors")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_STRIP_FILES ON)

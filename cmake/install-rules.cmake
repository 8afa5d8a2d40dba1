# SPDX-License-Identifier: MIT
# What every program of the toolset gets, and the library's development files.
#
#   facetor_add_program(NAME MANUAL doc/NAME.1 SOURCES main.cpp... LIBRARIES lib...)
#
# makes the executable (wide-character entry on Windows), installs it with
# its manual page: on POSIX systems to bin/ and man1/ (gzip-compressed for
# the Debian package), on Windows beside the other programs with the page
# rendered to CR LF text.
option(FACETOR_COMPRESS_MANPAGE "Install the manual pages gzip-compressed (as Debian packages want them)" OFF)
if(WIN32)
  find_program(GROFF groff)
else()
  find_program(GZIP gzip)
endif()

# Windows: a text file of the ZIP with CR LF line ends, installed at
# `destination` as NAME (default STEM.txt); a manual page is rendered to
# plain text first, and the ZIP's README (doc/README-windows.md) keeps only
# the lines of the programs this build has (cmake/windows-text.cmake).
function(facetor_windows_text source destination)
  get_filename_component(stem ${source} NAME_WE)
  set(name ${stem}.txt)
  if(ARGC GREATER 2)
    set(name ${ARGV2})
  endif()
  set(render "")
  if(source MATCHES "[.]1$")
    if(NOT GROFF)
      message(FATAL_ERROR "groff is needed to render ${source}: run tools/install-deps --windows")
    endif()
    set(render COMMAND ${GROFF} -man -Tascii -P-cbou ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${stem}.lf)
    set(text ${stem}.lf)
  else()
    set(text ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endif()
  # Every program is known by now: the package's rules are included after
  # the programs' rooms.
  get_property(programs GLOBAL PROPERTY FACETOR_PROGRAMS)
  string(REPLACE ";" "," programs "${programs}")
  set(out windows-text/${destination}/${name})
  add_custom_command(OUTPUT ${out}
    ${render}
    COMMAND ${CMAKE_COMMAND} -DIN=${text} -DOUT=${out} -DPROGRAMS=${programs} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-text.cmake
    DEPENDS ${source} cmake/windows-text.cmake VERBATIM)
  string(MAKE_C_IDENTIFIER "${destination}/${name}" target)
  add_custom_target(text-${target} ALL DEPENDS ${out})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${out} DESTINATION ${destination} COMPONENT runtime)
endfunction()

# POSIX: a file Debian wants compressed (manual pages, the changelog),
# reproducibly (-n), when FACETOR_COMPRESS_MANPAGE is on; as it is otherwise.
# In the component `runtime` (the facetor package) unless a third argument
# names another; one source compressed once for every package it goes into.
function(facetor_install_doc source destination)
  set(component runtime)
  if(ARGC GREATER 2)
    set(component ${ARGV2})
  endif()
  if(FACETOR_COMPRESS_MANPAGE)
    if(NOT GZIP)
      message(FATAL_ERROR "gzip is needed to compress ${source}")
    endif()
    get_filename_component(name ${source} NAME)
    if(NOT TARGET compress-${name})
      add_custom_command(OUTPUT ${name}.gz
        COMMAND ${GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${name}.gz
        DEPENDS ${source} VERBATIM)
      add_custom_target(compress-${name} ALL DEPENDS ${name}.gz)
    endif()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz DESTINATION ${destination} COMPONENT ${component})
  else()
    install(FILES ${source} DESTINATION ${destination} COMPONENT ${component})
  endif()
endfunction()

function(facetor_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANUAL" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  set_property(GLOBAL APPEND PROPERTY FACETOR_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} facetor_program)
  facetor_warnings(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -municode)
    install(TARGETS ${name} RUNTIME DESTINATION . COMPONENT runtime)
    if(arg_MANUAL)
      facetor_windows_text(${arg_MANUAL} .)
    endif()
  else()
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    if(arg_MANUAL)
      facetor_install_doc(${arg_MANUAL} ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endfunction()

# The library for other programs: `cmake --install build --component
# development` puts libfacetor.a, the headers of its rooms under
# include/facetor/ (a caller writes #include <facetor/facetor.hpp>;
# cmake/install-headers.cmake) and a CMake package (find_package(facetor)
# gives facetor::facetor) under the prefix.  Only the library: the
# programs' own libraries (formats, rewrite, pictures, page) are not
# installed.  Not part of a plain install, nor of the Debian package or the
# ZIP.
install(TARGETS facetor_lib EXPORT facetorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/src
    \"-DDESTINATION=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}\"
    \"-DROOMS=facetor;ase;io;model;smf;text;report\" -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/install-headers.cmake
    COMMAND_ERROR_IS_FATAL ANY)"
  COMPONENT development EXCLUDE_FROM_ALL)
install(EXPORT facetorTargets NAMESPACE facetor:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/facetor
  COMPONENT development EXCLUDE_FROM_ALL)
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/facetorConfig.cmake
  "include(\${CMAKE_CURRENT_LIST_DIR}/facetorTargets.cmake)\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/facetorConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/facetorConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/facetorConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/facetor COMPONENT development EXCLUDE_FROM_ALL)

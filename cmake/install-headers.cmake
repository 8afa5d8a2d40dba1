# SPDX-License-Identifier: MIT
# Installs the library's headers under one prefix, include/facetor/, as a
# caller includes them: <facetor/facetor.hpp>, <facetor/io/byte_sink.hpp>.
# Inside the source tree the rooms include each other as "io/byte_sink.hpp"
# (src/ is the include root); the installed copies say <facetor/io/...>, so
# that a caller's include path holds only the one name `facetor`, and no
# `io/` or `text/` of ours can meet theirs.
#   cmake -DSOURCE=src -DDESTINATION=/prefix/include -DROOMS=facetor;ase;... -P install-headers.cmake
foreach(room IN LISTS ROOMS)
  file(GLOB headers RELATIVE ${SOURCE} ${SOURCE}/${room}/*.hpp)
  foreach(header IN LISTS headers)
    file(READ ${SOURCE}/${header} text)
    foreach(other IN LISTS ROOMS)
      string(REGEX REPLACE "#include \"(${other}/[^\"]+)\"" "#include <facetor/\\1>" text "${text}")
    endforeach()
    # The front door's room is the prefix itself.
    string(REPLACE "<facetor/facetor/" "<facetor/" text "${text}")
    if(text MATCHES "#include \"")
      string(REGEX MATCH "#include \"[^\"]+\"" stray "${text}")
      message(FATAL_ERROR "${header} includes a header that is not installed: ${stray}")
    endif()
    string(REGEX REPLACE "^facetor/" "" installed ${header})
    message(STATUS "Installing: ${DESTINATION}/facetor/${installed}")
    file(WRITE ${DESTINATION}/facetor/${installed} "${text}")
  endforeach()
endforeach()

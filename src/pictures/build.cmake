# SPDX-License-Identifier: MIT
# Pictures of a mesh (src/pictures/) and the HTML report page (src/page/):
# library rooms for the programs that show a conversion; facetor itself
# never links them.
#
# The raster text is stb's header-only stb_easy_font.h (Debian's libstb-dev);
# its stb_image.h decodes the textures that facetor-export carries into
# glTF (src/formats/texture_image.cpp), and the tests' pictures.  A copy beside the build serves the
# Windows and cross builds too, which have no stb package of their own.
# The PNG's deflate is zlib's (Debian's zlib1g-dev; libz-mingw-w64-dev for
# the Windows build): a build without it (the aarch64 and s390x cross builds,
# whose Debian has no cross zlib) writes the same pixels uncompressed.
#
# Without them the programs that show a conversion (facetor-check,
# facetor-export, facetor-tree) are left out, with one line that names the
# package; facetor and the rest build as they are.
set(FACETOR_STB_HEADERS /usr/include/stb CACHE PATH "stb's headers (stb_easy_font.h, stb_image.h)")
foreach(header stb_easy_font.h stb_image.h)
  if(NOT EXISTS ${FACETOR_STB_HEADERS}/${header})
    message(STATUS "Facetor: facetor-check, facetor-export and facetor-tree not built, no stb's headers "
                   "(libstb-dev): install it, then configure again")
    set_property(GLOBAL APPEND PROPERTY FACETOR_PROGRAMS_LEFT_OUT facetor-check facetor-export facetor-tree)
    return()
  endif()
  file(COPY ${FACETOR_STB_HEADERS}/${header} DESTINATION ${CMAKE_BINARY_DIR}/stb-include/stb)
endforeach()

add_library(facetor_pictures STATIC
  src/pictures/scene.cpp
  src/pictures/picture.cpp
  src/pictures/png_writer.cpp
)
target_link_libraries(facetor_pictures PUBLIC facetor_lib)
find_package(ZLIB)
if(ZLIB_FOUND)
  target_link_libraries(facetor_pictures PRIVATE ZLIB::ZLIB)
  target_compile_definitions(facetor_pictures PRIVATE FACETOR_PNG_ZLIB=1)
else()
  message(STATUS "Facetor: pictures written uncompressed, no zlib (zlib1g-dev; libz-mingw-w64-dev for Windows)")
  target_compile_definitions(facetor_pictures PRIVATE FACETOR_PNG_ZLIB=0)
endif()
set(FACETOR_PNG_ZLIB ${ZLIB_FOUND})
target_include_directories(facetor_pictures SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/stb-include)
facetor_warnings(facetor_pictures)

add_library(facetor_page STATIC src/page/report_page.cpp)
target_link_libraries(facetor_page PUBLIC facetor_pictures)
facetor_warnings(facetor_page)

# The page's script goes into the page whole; the page's
# Content-Security-Policy allows it by its SHA-256 alone (base64, as CSP
# writes hashes), computed here so that an edit of the script cannot leave
# an old hash behind.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/src/page/page_script.js FACETOR_PAGE_SCRIPT)
string(SHA256 script_hex "${FACETOR_PAGE_SCRIPT}")
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(FACETOR_PAGE_SCRIPT_HASH "")
foreach(at RANGE 0 63 6)  # 32 bytes: ten groups of three, then two bytes and one '='
  math(EXPR left "64 - ${at}")
  if(left GREATER_EQUAL 6)
    string(SUBSTRING "${script_hex}" ${at} 6 group)
    math(EXPR bits "0x${group}")
    set(chars 4)
  else()
    string(SUBSTRING "${script_hex}" ${at} 4 group)
    math(EXPR bits "0x${group} << 2")
    set(chars 3)
  endif()
  foreach(i RANGE 1 ${chars})
    math(EXPR shift "6 * (${chars} - ${i})")
    math(EXPR index "(${bits} >> ${shift}) & 63")
    string(SUBSTRING "${alphabet}" ${index} 1 c)
    string(APPEND FACETOR_PAGE_SCRIPT_HASH "${c}")
  endforeach()
endforeach()
string(APPEND FACETOR_PAGE_SCRIPT_HASH "=")
configure_file(src/page/page_script.hpp.in generated-page/page/page_script.hpp @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS src/page/page_script.js)
target_include_directories(facetor_page PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated-page)
target_compile_definitions(facetor_page PRIVATE FACETOR_PAGE_VERSION="${PROJECT_VERSION}")

# SPDX-License-Identifier: MIT
# Pictures of a mesh (src/pictures/) and the HTML report page (src/page/):
# library rooms for the programs that show a conversion; facetor itself
# never links them.
#
# The PNG encoder and the raster text are stb's header-only
# stb_image_write.h and stb_easy_font.h (Debian's libstb-dev).  A copy beside
# the build serves the Windows and cross builds too, which have no stb
# package of their own.
#
# Without them the programs that show a conversion (facetor-check,
# facetor-export, facetor-tree) are left out, with one line that names the
# package; facetor and the rest build as they are.
set(FACETOR_STB_HEADERS /usr/include/stb CACHE PATH "stb's headers (stb_image_write.h, stb_easy_font.h)")
foreach(header stb_image_write.h stb_easy_font.h)
  if(NOT EXISTS ${FACETOR_STB_HEADERS}/${header})
    message(STATUS "Facetor: facetor-check, facetor-export and facetor-tree not built, no stb's headers "
                   "(libstb-dev): install it, then configure again")
    return()
  endif()
endforeach()
foreach(header stb_image_write.h stb_easy_font.h)
  file(COPY ${FACETOR_STB_HEADERS}/${header} DESTINATION ${CMAKE_BINARY_DIR}/stb-include/stb)
endforeach()

add_library(facetor_pictures STATIC
  src/pictures/scene.cpp
  src/pictures/picture.cpp
  src/pictures/png_writer.cpp
)
target_link_libraries(facetor_pictures PUBLIC facetor_lib)
target_include_directories(facetor_pictures SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/stb-include)
facetor_warnings(facetor_pictures)

add_library(facetor_page STATIC src/page/report_page.cpp)
target_link_libraries(facetor_page PUBLIC facetor_pictures)
facetor_warnings(facetor_page)

# SPDX-License-Identifier: MIT
# What a file holds beside what the SMF keeps (contents/contents.hpp), for
# facetor-check and the report page: over the scene reader and the asset.
if(NOT TARGET facetor_asset)
  return()
endif()
add_library(facetor_contents STATIC src/contents/contents.cpp)
target_link_libraries(facetor_contents PUBLIC facetor_asset facetor_lib)
facetor_warnings(facetor_contents)
# The page shows it in each row (src/pictures/build.cmake made the page first).
if(TARGET facetor_page)
  target_link_libraries(facetor_page PUBLIC facetor_contents)
endif()

# SPDX-License-Identifier: MIT
# facetor: the converter.  Its run is a small library of its own so that the
# tests can run it in their process.
add_library(facetor_driver STATIC src/driver/conversion_run.cpp)
target_link_libraries(facetor_driver PUBLIC facetor_lib)
facetor_warnings(facetor_driver)

facetor_add_program(facetor MANUAL doc/facetor.1 SOURCES src/driver/main.cpp LIBRARIES facetor_driver)

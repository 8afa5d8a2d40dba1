# SPDX-License-Identifier: MIT
# cmake -DIN=file -DOUT=file -DPROGRAMS=a,b,... -DVERSION=x.y.z -P windows-text.cmake
# A copy of IN with CR LF line ends, for the Windows ZIP.  Lines of IN that
# are whole HTML comments are left out, and a line that starts with
# `<!-- if NAME -->`, with the indented lines right after it (the rest of
# its list item), is kept (without that mark) only when NAME is one of
# PROGRAMS: so the ZIP's README describes exactly the programs in the ZIP,
# and a program that arrives needs no edit there.  @VERSION@ becomes VERSION.
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
set(text "\n${text}")
string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  string(REPLACE "\n<!-- if ${program} -->" "\n" text "${text}")
endforeach()
string(REGEX REPLACE "\n<!-- if [^\n]*-->[^\n]*(\n[ \t]+[^\n]*)*" "" text "${text}")
string(REGEX REPLACE "\n<!--[^\n]*-->[^\n]*" "" text "${text}")
string(SUBSTRING "${text}" 1 -1 text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

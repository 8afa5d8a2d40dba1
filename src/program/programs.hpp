// SPDX-License-Identifier: MIT
// The programs of the toolset, one row each.  Everything else that names
// them follows this table or is checked against it (tests/programs_test.cpp):
// the build's programs and install rules (facetor_add_program), their manual
// pages (the NAME line of doc/PROG.1 is `summary`), the test rooms below
// tests/, the Debian and Windows package checks, the README.
//
// A new program is a row here, its room src/ROOM/ with its build.cmake
// (one facetor_add_program) and main.cpp (one call of program::enter), its
// manual page doc/PROG.1, and its tests in tests/ROOM/tests.cmake, which the
// test build includes for every room that has one.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace facetor::program {

enum class ProgramId { facetor, check, exporting, split, merge, tree };

struct ProgramRow {
    ProgramId id;
    std::string_view name;     // the command, and the first word of its messages
    std::string_view room;     // src/ROOM/, tests/ROOM/
    std::string_view summary;  // what `whatis NAME` says: the manual page's NAME line after "\-"
    // The status when the program cannot run at all: no memory, a command
    // line that cannot be had, a standard output that cannot be written.
    int failure_status;
};

inline constexpr ProgramRow programs[] = {
    {ProgramId::facetor, "facetor", "driver", "convert an ASE triangle mesh to an SMF file", -1},
    {ProgramId::check, "facetor-check", "check", "tell what a facetor conversion keeps and what it drops", 2},
    {ProgramId::exporting, "facetor-export", "export", 
     "write an ASE scene or a converted mesh as glTF, OBJ, PLY or Garland's SMF, or draw it as SVG or PNG", 2},
    {ProgramId::split, "facetor-split", "split", "split an ASE file into one ASE file per object, each read whole by facetor", 2},
    {ProgramId::merge, "facetor-merge", "split", "merge the objects of an ASE file into one object that facetor reads whole", 2},
    {ProgramId::tree, "facetor-tree", "tree", 
     "convert a folder tree of ASE exports into a mirror folder, on every core", 2},
};

inline constexpr std::size_t program_count = 6;
static_assert(std::size(programs) == program_count, "one row per ProgramId");
static_assert(
    [] {
        for (std::size_t i = 0; i < program_count; ++i)
            if (static_cast<std::size_t>(programs[i].id) != i) return false;
        return true;
    }(),
    "the rows in the order of ProgramId");

inline constexpr const ProgramRow& program_of(ProgramId id) { return programs[static_cast<std::size_t>(id)]; }

}  // namespace facetor::program

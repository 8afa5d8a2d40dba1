// SPDX-License-Identifier: MIT
// Rewriting an ASE file into ASE that facetor's rules read whole: split into
// one file per object, or merged into one object (facetor-split,
// facetor-merge, facetor-tree --merge).
//
// The input is read by its braces (scene/scene.hpp) and written in facetor's form
// (ase_text.hpp) through the checked output file (io/output_file.hpp: an
// existing file is replaced only by a complete one).  An output that is the
// input itself, under any name (a hard or symbolic link), is refused before
// anything is written, and so is an input that facetor-check calls
// not-ase-text (report/verdict.hpp).  Every message is a line for standard error, without
// its line end: one per object saying what was written and whether facetor
// itself reaches the object in the input and why not, one per kind of
// repair, and a last one with the totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/verdict.hpp"

namespace facetor::rewrite {

struct Options {
    // Read face lines without the colon after the face number (Q3Map2's
    // "*MESH_FACE 0 A: ...") as faces, and write them with it.  Without it
    // they stay as facetor leaves them (not faces), and a message says what
    // the repair would change.
    bool repair = false;
    // The program's name, at the start of the last message.
    std::string program = "facetor-rewrite";
};

struct Result {
    // complete: everything was carried, and facetor-check calls every file
    // written clean; lost: written, but something could not be carried
    // (texture vertices beyond facetor's 4096-entry table, face lines left
    // unrepaired, faces left out) or facetor-check warns of a file written
    // (its warnings are among the messages); failed: nothing was written, or
    // for a split only the pieces named in `files`.  The program's status is
    // report::exit_status(status).
    report::Verdict status = report::Verdict::complete;
    // With status failed: the input is what facetor-check calls
    // not-ase-text, and nothing was read or written.
    bool not_ase_text = false;
    std::int64_t objects = 0;
    std::int64_t vertices = 0, faces = 0;  // the count lines written, summed
    std::int64_t texture_vertices = 0, texture_faces = 0;
    std::int64_t faces_repaired = 0, faces_repairable = 0;
    std::int64_t texture_vertices_beyond_table = 0, texture_faces_beyond_table = 0;
    std::vector<std::string> files;     // the files written, in order
    std::vector<std::string> messages;  // lines for standard error
};

// One ASE file per *GEOMOBJECT of `input`, in `folder` (made if missing; its
// parent must exist), named NNN-name.ase (piece_file_name in ase_text.hpp).
// A piece of an object that facetor converts in the input converts to the
// same mesh, texture values included; each piece is a whole asset, with the
// object's material, transform, normals and colours (ase_text.hpp).
[[nodiscard]] Result split_file(const char* input, const char* folder, const Options& options);

// One ASE file at `output` with one object whose mesh is every object's mesh
// of `input` together: vertex and face lists concatenated, the face lists'
// vertex numbers and the texture face lists' face numbers offset; a face
// whose corners are not its own object's vertices is left out and said.
[[nodiscard]] Result merge_file(const char* input, const char* output, const Options& options);

}  // namespace facetor::rewrite

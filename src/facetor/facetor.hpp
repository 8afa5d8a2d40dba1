// SPDX-License-Identifier: MIT
// The Facetor library: reading an ASE export into a mesh and writing the
// mesh as SMF ("Simple Model Format v1.5"), exactly as the `facetor` program
// does.  This header is the library's front door; the rooms behind it
// (ase/, model/, smf/, io/, text/, report/) hold the parts.
//
// One conversion is one Conversion object, its run:
//
//     auto run = std::make_unique<facetor::Conversion>();  // or one in static storage
//     facetor::LoadResult r = facetor::load_ase_file(*run, "in.ase", log);
//     if (r.status == facetor::LoadStatus::complete) facetor::write_smf_file(*run, "out.smf", log);
//
// Its whole life is one run: it is made empty (no vertices, no faces, every
// texture vertex table entry zero), load_ase_file fills it from one file
// (texture vertices carried from one object to the next, the table never
// cleared), write_smf_file writes what it holds, and it is destroyed or
// reset().  Conversions share nothing: several may exist at once, each used
// by one thread at a time.  The library itself keeps no state between calls,
// except that the output file's signal guard (io/platform.hpp) remembers the
// temporary files being written until they are in place.
//
// Nothing here throws, and nothing allocates but the mesh arrays and the
// read and write buffers, whose failure is reported as documented.
#pragma once

#include "ase/reader_events.hpp"
#include "ase/structure_readers.hpp"
#include "io/byte_sink.hpp"
#include "model/mesh_model.hpp"
#include "text/number_format.hpp"

namespace facetor {

using ase::LoadResult;
using ase::LoadStatus;
using ase::ReaderEvents;
using io::ByteSink;
using model::MeshFace;
using model::MeshModel;
using model::MeshVertex;
using model::TextureVertexTable;

// Everything one conversion needs.  About 230 KiB: make it on the heap or in
// static storage rather than on a thread's stack.
struct Conversion {
    MeshModel model;                      // the mesh that load fills and write walks
    TextureVertexTable texture_vertices;  // zero at the start of the run, never cleared during it
    text::Fixed6Memo memo;                // renderings of texture values; saves time only

    // Back to a new run's state: both arrays released, the table zeroed.
    void reset();
};

// Reads the ASE file at `path` into run.model, logging every line that it
// recognises to `log` (the log `facetor` prints), and closes it.
//  - complete: the file was read to its end, whatever it held (malformed
//    input is read as far as the rules take it, and the rest ignored);
//  - unreadable: it could not be opened or a read failed;
//  - out_of_memory: a count line asked for an array that cannot be had;
//    result.unallocated_count holds the count's text as logged.
// A watcher, if given, hears of everything the readers meet
// (ase/reader_events.hpp) without changing what is read; one that wants no
// model (ReaderEvents::wants_model) gets run.model with its arrays sized by
// the count lines but no entry stored in them or in the table.  Reading a second
// file into the same run replaces the arrays that its count lines name and
// sees the table the first file left: a new file wants a new Conversion.
LoadResult load_ase_file(Conversion& run, const char* path, ByteSink& log, ReaderEvents* watcher = nullptr);

// Writes run.model as SMF to `path` through the checked output file
// (io/output_file.hpp: an existing file is replaced only by a complete one)
// and then logs ".SMF File Format Write Complete".  False when the file
// cannot be opened, written, closed or put in place; nothing is logged then.
bool write_smf_file(Conversion& run, const char* path, ByteSink& log);

}  // namespace facetor

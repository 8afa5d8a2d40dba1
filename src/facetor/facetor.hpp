// SPDX-License-Identifier: MIT
// The Facetor library: reading an ASE export into a mesh and writing the
// mesh as SMF ("Simple Model Format v1.5"), exactly as the `facetor` program
// does.  This header is the library's front door; the rooms behind it
// (ase/, model/, smf/, io/, text/, report/) hold the parts.
//
// One conversion is one Conversion object, its run:
//
//     char block[facetor::ByteSink::min_capacity];
//     facetor::ByteSink log(facetor::io::file_writer(stdout), block, sizeof block);  // flushed when it goes
//     auto run = std::make_unique<facetor::Conversion>();  // or one in static storage
//     facetor::LoadResult r = facetor::load_ase_file(*run, "in.ase", log);
//     if (r.status == facetor::LoadStatus::complete) {
//         const facetor::Cause c = facetor::write_smf_file(*run, "out.smf", log);
//         if (c != facetor::no_cause) std::printf("out.smf: %s\n", facetor::io::describe(c).c_str());
//     }
//
// The input may be any byte source (io/byte_source.hpp): a file by path, an
// open FILE* or descriptor, a pipe, memory, or a read function of the
// caller's, through load_ase; the log any write function
// (io/byte_sink.hpp).  Causes are io::Cause values (io/cause.hpp), which
// io::describe turns into text.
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
#include "io/byte_source.hpp"
#include "io/cause.hpp"
#include "model/mesh_model.hpp"
#include "text/number_format.hpp"

namespace facetor {

using ase::LoadResult;
using ase::LoadStatus;
using ase::ReaderEvents;
using io::ByteSink;
using io::ByteSource;
using io::Cause;
using io::no_cause;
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

// Reads the ASE input of `source` into run.model, logging every line that
// it recognises to `log` (the log `facetor` prints); the source stays open,
// the caller's to close (or to read to its end, for an observer that hashes
// it: io::ByteSource::read_to_end).
//  - complete: the input was read to its end, whatever it held (malformed
//    input is read as far as the rules take it, and the rest ignored);
//  - unreadable: the source did not open or a read failed; result.cause
//    says why, as taken at that open or read;
//  - out_of_memory: a count line asked for an array that cannot be had;
//    result.unallocated_count holds the count's text as logged.
// A watcher, if given, hears of everything the readers meet
// (ase/reader_events.hpp) without changing what is read; one that wants no
// model (ReaderEvents::wants_model) gets run.model with its arrays sized by
// the count lines but no entry stored in them or in the table.  Reading a second
// file into the same run replaces the arrays that its count lines name and
// sees the table the first file left: a new file wants a new Conversion.
LoadResult load_ase(Conversion& run, ByteSource& source, ByteSink& log, ReaderEvents* watcher = nullptr);

// The same for the ASE file at `path`, which is opened, read once and
// closed here; unreadable with the open's cause when it cannot be opened.
LoadResult load_ase_file(Conversion& run, const char* path, ByteSink& log, ReaderEvents* watcher = nullptr);

// Writes run.model as SMF to `path` through the checked output file
// (io/output_file.hpp: an existing file is replaced only by a complete one)
// and then logs ".SMF File Format Write Complete".  no_cause when the file
// is in place; else the cause of the open, write, close, move or copy that
// failed (EISDIR for a folder), and nothing is logged.
Cause write_smf_file(Conversion& run, const char* path, ByteSink& log);

}  // namespace facetor

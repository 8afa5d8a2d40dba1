// SPDX-License-Identifier: MIT
// The ASE file from the top down: the top level, geometry objects, meshes.
#pragma once

#include <cstddef>
#include <cstdio>

#include "ase/line_scanner.hpp"
#include "ase/line_stream.hpp"
#include "ase/reader_events.hpp"
#include "io/byte_sink.hpp"
#include "model/mesh_model.hpp"

namespace facetor::ase {

enum class LoadStatus {
    complete,       // read to its end, whatever it held
    unreadable,     // could not be opened, or a read failed
    out_of_memory,  // a count line asked for arrays that cannot be had
};

struct LoadResult {
    LoadStatus status = LoadStatus::complete;
    TextBuffer unallocated_count;  // with out_of_memory: the count's text
};

// Reads the file at `path` into `model`, logging what it recognises, and
// closes it.  Texture vertex lists store into `table` and texture face lists
// read from it; the caller owns it for the whole run (it is not cleared
// here).  Only a file that cannot be opened or read, and a count that cannot
// be allocated, are failures: any other content is read to its end.  A
// watcher, if given, hears of everything the readers meet (reader_events.hpp).
LoadResult load_ase_file(const char* path, model::MeshModel& model, model::TextureVertexTable& table, io::ByteSink& log,
                         ReaderEvents* events = nullptr);
// The same over a file that is already open; the reader closes it.  The
// block size is the stream's read size (tests and the fuzzer make it small).
LoadResult load_ase_stream(std::FILE* file, model::MeshModel& model, model::TextureVertexTable& table,
                           io::ByteSink& log, std::size_t block_size = LineStream::default_block,
                           ReaderEvents* events = nullptr);

}  // namespace facetor::ase

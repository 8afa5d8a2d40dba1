// SPDX-License-Identifier: MIT
// The ASE file from the top down: the top level, geometry objects, meshes.
#pragma once

#include "ase/line_scanner.hpp"
#include "ase/line_stream.hpp"
#include "ase/reader_events.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "model/mesh_model.hpp"

namespace facetor::ase {

enum class LoadStatus {
    complete,       // read to its end, whatever it held
    unreadable,     // could not be opened, or a read failed
    out_of_memory,  // a count line asked for arrays that cannot be had
};

struct [[nodiscard]] LoadResult {
    LoadStatus status = LoadStatus::complete;
    TextBuffer unallocated_count;  // with out_of_memory: the count's text
    // With unreadable: why, taken at the open or read that failed.
    io::Cause cause = io::no_cause;
};

// Reads the input of `source` into `model`, logging what it recognises,
// as far as the reading goes (the source is not closed here; an observer of
// it has seen what was read).  Texture vertex lists store into `table` and
// texture face lists read from it; the caller owns it for the whole run (it
// is not cleared here).  Only a source that did not open or whose read
// failed (unreadable, with the source's cause), and a count that cannot be
// allocated, are failures: any other content is read to its end.  A
// watcher, if given, hears of everything the readers meet (reader_events.hpp).
LoadResult load_ase(io::ByteSource& source, model::MeshModel& model, model::TextureVertexTable& table,
                    io::ByteSink& log, ReaderEvents* events = nullptr);
// The same for the file at `path`, opened and closed here.
LoadResult load_ase_file(const char* path, model::MeshModel& model, model::TextureVertexTable& table, io::ByteSink& log,
                         ReaderEvents* events = nullptr);

}  // namespace facetor::ase

// The ASE file from the top down: the top level, geometry objects, meshes.
#pragma once

#include <cstdio>
#include <string>

#include "ase/reader_context.hpp"
#include "model/mesh_model.hpp"

namespace facetor::ase {

enum class LoadStatus {
    complete,       // read to its end, whatever it held
    unreadable,     // could not be opened, or a read failed
    out_of_memory,  // a count line asked for arrays that cannot be had
};

struct LoadResult {
    LoadStatus status = LoadStatus::complete;
    std::string unallocated_count;  // with out_of_memory: the count's text
};

LoadResult load_ase_file(const char* path, model::MeshModel& model, io::ByteSink& log);
// The same over a file that is already open; the reader closes it.  The
// block size is the stream's read size (tests and the fuzzer make it small).
LoadResult load_ase_stream(std::FILE* file, model::MeshModel& model, io::ByteSink& log,
                           std::size_t block_size = io::InputStream::default_block);

void dispatch_top_level_line(model::MeshModel& model, ReaderContext& ctx);
void read_geom_object(model::MeshModel& model, ReaderContext& ctx);
void read_mesh(model::MeshModel& model, ReaderContext& ctx);

}  // namespace facetor::ase

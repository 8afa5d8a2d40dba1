// SPDX-License-Identifier: MIT
#include "facetor/facetor.hpp"

#include "smf/smf_writer.hpp"

namespace facetor {

// The memo is left alone: it only saves time in rendering texture values, so keeping it changes
// nothing that a later run writes. The model and the texture table do carry over, so both are
// emptied.
void Conversion::reset() {
    model::release_mesh_arrays(model);
    texture_vertices = TextureVertexTable{};
}

LoadResult load_ase(Conversion& run, ByteSource& source, ByteSink& log, ReaderEvents* watcher) {
    return ase::load_ase(source, run.model, run.texture_vertices, log, watcher);
}

LoadResult load_ase_file(Conversion& run, const char* path, ByteSink& log, ReaderEvents* watcher) {
    return ase::load_ase_file(path, run.model, run.texture_vertices, log, watcher);
}

Cause write_smf_file(Conversion& run, const char* path, ByteSink& log) {
    return smf::write_smf_file(path, run.model, run.memo, log);
}

}  // namespace facetor

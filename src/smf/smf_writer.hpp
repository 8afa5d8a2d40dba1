// SPDX-License-Identifier: MIT
// The SMF ("Simple Model Format v1.5") output file.
#pragma once

#include "io/byte_sink.hpp"
#include "model/mesh_model.hpp"

namespace facetor::smf {

// Writes the whole model to `path` and, once the file is complete and in
// place, logs ".SMF File Format Write Complete".  The cause when the file
// cannot be opened, written, closed or put in place (io/output_file.hpp);
// nothing is logged then and an existing file at `path` is left as it was.
// `memo` remembers the renderings of texture values (number_format.hpp):
// the run's, kept from one file to the next, as it only ever saves time.
io::Cause write_smf_file(const char* path, const model::MeshModel& model, text::Fixed6Memo& memo, io::ByteSink& log);

// The file's bytes, for any sink: the layout without the file handling.
void write_smf_body(io::ByteSink& out, const model::MeshModel& model, text::Fixed6Memo& memo);

}  // namespace facetor::smf

// SPDX-License-Identifier: MIT
// svg and png: a picture of the mesh (pictures/picture.hpp) instead of its
// data.  Faces that name a missing vertex or one with a NaN or infinite
// coordinate are not drawn and count as dropped, as the other writers count
// them; faces written as zeros are not dropped: the picture marks them.
#include "formats/mesh_view.hpp"
#include "formats/writers.hpp"
#include "pictures/picture.hpp"

namespace facetor::formats::detail {

ExportResult write_picture(const model::MeshModel& model, const char* path, const ExportOptions& options, bool svg) {
    ExportResult result;
    pictures::PictureOptions picture;
    picture.view = options.view;
    pictures::PictureCounts counts;
    const std::string bytes =
        svg ? pictures::svg_picture(model, picture, &counts) : pictures::png_picture(model, picture, &counts);
    if (bytes.empty()) {
        result.error = std::string(path) + ": cannot write it: the picture could not be encoded (out of memory)";
        return result;
    }
    result.faces_written = counts.drawn;
    result.dropped_faces = counts.not_drawable;
    result.vertices_written = model.NumVerts;
    Output out;
    if (!out.open(path, bytes.size(), result)) return result;
    out.sink().write(bytes);
    out.commit(result);
    return result;
}

}  // namespace facetor::formats::detail

// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an SMF file through facetor-export's strict
// reader, from text in memory and again through a byte source that hands
// them over in small pieces, which must agree (the same verdict, the same
// error, the same mesh); then what it accepts through one of the export
// writers (picked by the input's size, so that each is reached without
// writing every input five times), into the null device.  The pictures are
// fuzz_pictures'.  Any crash, sanitizer report, leak or hang is a bug; so is
// an error without its reason, or a writer that loses count of the faces.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "formats/export.hpp"
#include "formats/smf_reader.hpp"
#include "io/byte_source.hpp"
#include "support.hpp"
#include "model/mesh_model.hpp"
#include "report/verdict.hpp"

namespace {

bool same_mesh(const facetor::model::MeshModel& a, const facetor::model::MeshModel& b) {
    if (a.NumVerts != b.NumVerts || a.NumFaces != b.NumFaces) return false;
    const auto n = static_cast<std::size_t>(a.NumVerts), m = static_cast<std::size_t>(a.NumFaces);
    return (n == 0 || std::memcmp(a.Verts.get(), b.Verts.get(), n * sizeof a.Verts[0]) == 0) &&
           (m == 0 || std::memcmp(a.Faces.get(), b.Faces.get(), m * sizeof a.Faces[0]) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    facetor::model::MeshModel smf, again;
    const facetor::formats::SmfReadResult read = facetor::formats::read_smf_text(text, "fuzz.smf", smf);
    if (read.ok == !read.error.empty()) std::abort();  // an error always says why

    facetor::io::ByteSource source;
    facetor::fuzz::Pieces pieces{text.data(), text.size()};
    if (source.open_reader(pieces.reader(), facetor::io::ByteSource::min_block) == facetor::io::no_cause) {
        const facetor::formats::SmfReadResult piecewise =
            facetor::formats::read_smf_source(source, "fuzz.smf", again, text.size());
        if (piecewise.ok != read.ok || piecewise.error != read.error || (read.ok && !same_mesh(smf, again)))
            std::abort();
    }
    facetor::model::release_mesh_arrays(again);

    if (read.ok && smf.NumVerts + static_cast<std::int64_t>(smf.NumFaces) <= 100000) {
        using facetor::formats::Format;
        static constexpr Format writers[] = {Format::obj, Format::ply, Format::glb, Format::gltf, Format::smf_garland};
        facetor::formats::ExportOptions options;
        options.ascii = size / 5 % 2 == 1;
        options.up = static_cast<facetor::formats::UpAxis>(size / 10 % 3);
        const auto written = facetor::formats::write_model(writers[size % 5], smf, "/dev/null", options);
        if (written.verdict == facetor::report::Verdict::failed ||
            written.faces_written + written.dropped_faces != smf.NumFaces)
            std::abort();
    }
    facetor::model::release_mesh_arrays(smf);
    return 0;
}

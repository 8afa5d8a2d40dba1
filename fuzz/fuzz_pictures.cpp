// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file, read in memory as facetor-check
// reads it (the report and the mesh from one read), then drawn as the
// programs draw it, with the report's hints: the SVG, the PNG with its
// thumbnail or the supersampled PNG, one of them per input, small (64 x 48,
// a view picked by the input's size) so that a run is the drawing's logic
// more than its pixels.  Any crash,
// sanitizer report, leak or hang is a bug; so is a picture that disagrees
// with itself on what it drew, or one whose faces do not add up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "facetor/facetor.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "pictures/picture.hpp"
#include "report/file_report.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static facetor::Conversion run;  // reset below: each input is a run of its own
    std::string log;
    facetor::ase::LoadResult loaded{};
    const facetor::report::FileReport report = facetor::fuzz::check_in_memory(
        run, {reinterpret_cast<const char*>(data), size}, "fuzz.ase", log, loaded);
    const facetor::model::MeshModel& model = run.model;
    // Drawing walks every face: counts in the millions only make it slow.
    if (report.smf_written && model.NumVerts + static_cast<std::int64_t>(model.NumFaces) <= 20000) {
        facetor::pictures::PictureOptions options;
        options.width = 64;
        options.height = 48;
        options.view = facetor::pictures::views[size / 6 % facetor::pictures::view_count].view;  // apart from the kind below
        options.hints = facetor::pictures::hints_from(report);
        // One drawing per input, picked by its size: the SVG, or the PNG,
        // as the tree page's picture (drawn at its size) or a
        // third of the time the supersampled picture of facetor-check's
        // page.  Drawing both for every input made the drawing most of a
        // run; each agrees with count_faces, as the two agreed before.
        const facetor::pictures::PictureCounts counted = facetor::pictures::count_faces(model, options);
        facetor::pictures::PictureCounts drawn;
        if (size % 2 == 0) {  // sizes 0, 2 and 4 modulo 6
            if (facetor::pictures::svg_picture(model, options, &drawn).empty()) std::abort();
        } else if (size % 6 == 5) {
            if (facetor::pictures::png_picture(model, options, &drawn).empty()) std::abort();
        } else {
            const facetor::pictures::PagePicture picture = facetor::pictures::png_page_picture(model, options);
            if (picture.png.empty()) std::abort();
            drawn = picture.counts;
        }
        if (drawn.drawn != counted.drawn || drawn.untextured != counted.untextured ||
            drawn.zero_filled != counted.zero_filled || drawn.not_drawable != counted.not_drawable ||
            drawn.placeholder != counted.placeholder)
            std::abort();
        if (counted.drawn + counted.zero_filled + counted.not_drawable > model.NumFaces ||
            counted.untextured > counted.drawn)
            std::abort();
    }
    run.reset();
    return 0;
}

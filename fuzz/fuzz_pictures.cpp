// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file, read in memory as facetor-check
// reads it (the report and the mesh from one read), then drawn as the
// programs draw it, with the report's hints: the SVG, and the PNG with its
// thumbnail or the supersampled PNG, small (64 x 48, a view picked by the
// input's size) so that a run is the drawing's logic more than its pixels.  Any crash,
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
        options.view = facetor::pictures::views[size % facetor::pictures::view_count].view;
        options.hints = facetor::pictures::hints_from(report);
        // The SVG of every input (vector paths, cheap); one PNG drawing each:
        // the tree page's picture (drawn at its size), or a third of the
        // time the supersampled picture of facetor-check's page.
        facetor::pictures::PictureCounts svg_counts, png_counts;
        const std::string svg = facetor::pictures::svg_picture(model, options, &svg_counts);
        const facetor::pictures::PictureCounts counted = facetor::pictures::count_faces(model, options);
        if (size % 3 == 0) {
            if (facetor::pictures::png_picture(model, options, &png_counts).empty()) std::abort();
        } else {
            const facetor::pictures::PagePicture picture = facetor::pictures::png_page_picture(model, options);
            if (picture.png.empty()) std::abort();
            png_counts = picture.counts;
        }
        if (svg.empty()) std::abort();
        for (const auto& c : {svg_counts, png_counts})
            if (c.drawn != counted.drawn || c.untextured != counted.untextured ||
                c.zero_filled != counted.zero_filled || c.not_drawable != counted.not_drawable ||
                c.placeholder != counted.placeholder)
                std::abort();
        if (counted.drawn + counted.zero_filled + counted.not_drawable > model.NumFaces ||
            counted.untextured > counted.drawn)
            std::abort();
    }
    run.reset();
    return 0;
}

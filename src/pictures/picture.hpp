// SPDX-License-Identifier: MIT
// Pictures of a mesh: what the SMF of a conversion holds, drawn so that a
// person sees at a glance whether the model survived.  No display, no GPU
// and no browser are needed: the SVG is written as text, the PNG comes from
// a small depth-buffered rasteriser here and zlib's deflate.
//
//     pictures::PictureOptions options;                  // three-quarter view, 480 x 360
//     options.hints = pictures::hints_from(report);      // optional, from facetor-check's report
//     std::string svg = pictures::svg_picture(run.model, options);
//     std::string png = pictures::png_picture(run.model, options);
//
// What a picture shows (the same in both formats):
//  - every face whose three corners name existing vertices with finite
//    coordinates, as a flat-shaded triangle lit by one fixed light (both
//    sides lit alike: exporters do not agree on the winding), orthographic,
//    fitted to the frame, with a scale bar of a round length in the model's
//    units;
//  - in the warning colour (orange), the untextured faces: those whose six
//    texture values are all exactly 0, in a mesh that carries texture (some
//    face of it has a non-zero texture value, or the hints say the faces'
//    object took texture face entries).  A face with only some corners at
//    (0, 0) is not marked: a corner at the texture's origin is ordinary;
//  - the zero-filled faces, which the SMF writes with zeros for their three
//    corners and their three corner-pair integers (a face that the face list
//    did not fill after its count line; a texture face list may still have
//    given it texture values, which do not matter without an area):
//    they have no area, so a red ring marks vertex 0, onto which they
//    collapse, and a red badge at the top gives their count; the vertices
//    of such a mesh are drawn as dots (up to svg_vector_face_limit of them);
//  - a mesh with nothing to draw (no faces, or none whose vertices exist)
//    gives a placeholder that says so, with the counts.
//
// Bounded whatever the mesh: a PNG is width x height pixels, so its size is
// bounded by those; an SVG draws its triangles as vector paths up to
// svg_vector_face_limit faces, and beyond that holds the PNG picture of the
// same mesh as a data URI (about the size of that PNG, a third more).
//
// Same input, same bytes: no time stamps, numbers written from integers in
// a fixed format, faces sorted by depth with their index breaking ties, PNG
// rows under one fixed filter through zlib 1.2 at a fixed level and
// strategy (Debian's zlib1g-dev, and libz-mingw-w64-dev for Windows).  A
// build without zlib writes the same pixels uncompressed (other bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/mesh_model.hpp"
#include "report/file_report.hpp"

namespace facetor::pictures {

// three_quarter: from the front right, a little above (azimuth 30 degrees,
// elevation 25); iso: the isometric view (45, 35.26).  The model's Z is up
// (3ds Max's convention): top looks down Z, front along +Y, side along -X.
// A new view is an enumerator and a row of `views`; the usage texts and the
// manual pages follow the table or are checked against it.
enum class View { three_quarter, top, front, side, iso };

struct ViewRow {
    View view;
    const char* name;  // what --view takes
};
inline constexpr ViewRow views[] = {
    {View::three_quarter, "three-quarter"}, {View::top, "top"},   {View::front, "front"},
    {View::side, "side"},                   {View::iso, "iso"},
};
inline constexpr std::size_t view_count = static_cast<std::size_t>(View::iso) + 1;
static_assert(sizeof views / sizeof views[0] == view_count, "one row per View");
static_assert(
    [] {
        for (std::size_t i = 0; i < view_count; ++i)
            if (static_cast<std::size_t>(views[i].view) != i) return false;
        return true;
    }(),
    "the rows in the order of View");

// A row's name (and "default", the first row's too); false for anything
// else, `view` unchanged.
bool parse_view(std::string_view name, View& view);
const char* view_name(View view);
// "three-quarter, top, front, side or iso", for usage texts.
std::string view_names_list();

// What a picture cannot know from the model alone.
struct Hints {
    // Whether the faces of the mesh came from an object that took texture
    // face entries; unset: judged from the model (any non-zero texture value).
    std::optional<bool> textured;
    // Per face of the model, the colour its material gives it (0xRRGGBB with
    // 0xff in the top byte; 0, or beyond the list: the surface colour), from
    // the scene's *MATERIAL_DIFFUSE: faces are drawn in it, shaded as every
    // face is.  The untextured faces' warning colour goes before it.
    std::vector<std::uint32_t> face_colours;
    // The parts of the file the SMF does not keep (the other objects'
    // faces), as triangles in the model's space, nine coordinates each: the
    // PNG draws them faintly beside what the SMF keeps, fitted into the
    // same frame, never over it, with a note of their count (the SVG leaves
    // them out).  At most dropped_triangle_limit are taken.
    std::vector<float> dropped;
};
inline constexpr std::size_t dropped_triangle_limit = 200000;

// The hints that facetor-check's report of the same file gives.
Hints hints_from(const report::FileReport& report);

inline constexpr std::int64_t svg_vector_face_limit = 10000;
// The PNG is drawn at twice its size and averaged down (smooth edges) up to
// this many faces (and while the faces cover the frame at most 8 times over);
// beyond, at its size.
inline constexpr std::int64_t supersample_face_limit = 100000;

struct PictureOptions {
    View view = View::three_quarter;
    int width = 480, height = 360;  // clamped to 64..4096
    Hints hints;
};

// What a picture found, for captions and tests.
struct PictureCounts {
    std::int64_t drawn = 0;         // triangles drawn (degenerate ones included: they cover no pixel)
    std::int64_t untextured = 0;    // of those, in the warning colour
    std::int64_t zero_filled = 0;   // faces written as zeros, marked at vertex 0
    std::int64_t not_drawable = 0;  // faces naming a missing vertex or one with a non-finite coordinate
    bool placeholder = false;       // nothing to draw: the placeholder picture
    bool raster_svg = false;        // the SVG holds the PNG picture (more than svg_vector_face_limit faces)
    std::int64_t dropped = 0;       // the hints' dropped triangles drawn faintly (PNG only)
};

PictureCounts count_faces(const model::MeshModel& model, const PictureOptions& options);

// The picture as an SVG document (UTF-8 text, LF line ends), and what it
// found in `counts` if given (as count_faces, without a second pass).
std::string svg_picture(const model::MeshModel& model, const PictureOptions& options, PictureCounts* counts = nullptr);

// The picture as PNG bytes (8-bit RGB); empty if the encoder could not have
// its memory.
std::string png_picture(const model::MeshModel& model, const PictureOptions& options, PictureCounts* counts = nullptr);

// The page's picture: drawn once at its size, without png_picture's
// supersampling, as a palette PNG where its colours fit one (else RGB).
// One file per input serves both the row, where the browser shows it
// small (which smooths its edges), and the view opened large.  Empty if
// the encoder could not have its memory.
struct PagePicture {
    std::string png;
    PictureCounts counts;
};
PagePicture png_page_picture(const model::MeshModel& model, const PictureOptions& options);

// Any 8-bit image as PNG bytes, as the pictures are written (the same
// pixels, the same bytes on every platform): `channels` 1 (grey), 2 (grey
// and alpha), 3 (RGB) or 4 (RGBA), rows top first, no padding.  Empty when
// the size or channels are not those or the encoder could not have its
// memory.
std::string png_image(const std::uint8_t* pixels, int width, int height, int channels);

// "data:image/png;base64,..." for PNG bytes, to put a picture into a page.
std::string png_data_uri(std::string_view png);

}  // namespace facetor::pictures

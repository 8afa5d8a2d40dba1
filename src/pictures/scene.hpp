// SPDX-License-Identifier: MIT
// The part of a picture that both formats share: which faces are drawn and
// how they are coloured, where the model lands in the frame, the marks and
// the notes.  Internal to the pictures room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.hpp"

namespace facetor::pictures::detail {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb background{244, 244, 244};
inline constexpr Rgb ink{40, 40, 40};
inline constexpr Rgb alarm{200, 20, 20};      // zero-filled faces: ring and badge
inline constexpr Rgb warning{255, 140, 0};    // untextured faces
inline constexpr Rgb surface{150, 172, 205};  // every other face
inline constexpr Rgb faint{218, 222, 228};    // what the SMF does not keep

// A vertex in frame pixels: x to the right, y down, z towards the viewer.
struct ScreenPoint {
    float x = 0, y = 0, z = 0;
};

// One face ready to draw.
struct ScreenFace {
    std::int32_t corner[3] = {};  // indices into Scene::points
    Rgb colour;
};

struct Scene {
    int width = 0, height = 0;
    const model::MeshModel* model = nullptr;
    const std::vector<std::uint32_t>* face_colours = nullptr;  // the options' hints', when given
    std::vector<ScreenPoint> dropped;  // the hints' dropped triangles, three points each
    std::vector<ScreenPoint> points;  // one per model vertex (unused ones left at 0)
    std::vector<std::uint8_t> drawn;  // one per model face: 1 when it is drawn
    bool textured = false;            // the mesh carries texture: faces without it are marked
    std::vector<ScreenFace> faces;    // the drawn faces in the model's order, if asked for
    PictureCounts counts;
    std::vector<std::int32_t> dots;  // vertices drawn as dots (with faces written as zeros)
    bool has_mark = false;           // the ring at vertex 0
    float mark_x = 0, mark_y = 0;
    std::string badge;                     // empty: none
    float bar_pixels = 0;                  // the scale bar's length
    std::string bar_text;                  // its length in model units
    std::vector<std::string> notes;        // bottom right, one per line
    std::vector<std::string> placeholder;  // lines of the placeholder's text, empty when there is a mesh
};

// Everything the picture shows; with `with_faces`, the drawn faces too (not
// sorted) when they are no more than svg_vector_face_limit.  The scene refers to `model`, which must outlive it.
Scene build_scene(const model::MeshModel& model, const PictureOptions& options, bool with_faces);

// The colour of a drawn face of the scene's model.
Rgb face_colour(const Scene& scene, const model::MeshFace& face);

// `base` as the fixed light shades a triangle of these screen points.
Rgb shade(Rgb base, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c);

// Layout constants shared by both writers.
inline constexpr int margin = 12;
inline constexpr int band = 26;  // the strips above and below the mesh for the badge and the notes
inline constexpr float ring_radius = 7.0f;

// "#rrggbb"
std::string hex(Rgb c);

// `value` rounded to tenths, written with a full stop and no trailing ".0"
// ("12", "-3.5"), whatever the locale.
void append_tenths(std::string& out, double value);

// The PNG bytes of a scene (png_writer.cpp).
std::string encode_png(const Scene& scene);
// The page's picture: drawn at its size, a palette where it fits.
std::string encode_page_png(const Scene& scene);

}  // namespace facetor::pictures::detail

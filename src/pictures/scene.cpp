// SPDX-License-Identifier: MIT
#include "pictures/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace facetor::pictures::detail {
namespace {

struct Vec {
    double x, y, z;
};

// The view's screen axes in model space: right, up, and towards the viewer.
// Written out rather than computed from angles, so that every platform's
// library gives the same numbers.
struct Axes {
    Vec right, up, towards;
};

Axes axes_of(View view) {
    switch (view) {
        case View::top:
            return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        case View::front:
            return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
        case View::side:
            return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        case View::iso:
            return {{0.70710678118654757, 0.70710678118654746, 0},
                    {-0.40824829046386302, 0.40824829046386307, 0.81649658092772603},
                    {0.57735026918962573, -0.57735026918962584, 0.57735026918962584}};
        case View::three_quarter:
            break;
    }
    return {{0.86602540378443871, 0.49999999999999994, 0},
            {-0.21130913087034969, 0.36599815077066683, 0.90630778703664994},
            {0.45315389351832491, -0.7848855672213958, 0.42261826174069944}};
}

double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool finite(const model::MeshVertex& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// A face that its face list never filled: corners and corner pairs all 0.
// Its texture values may have been filled by a texture face list, which
// fills the same faces on its own.
bool zero_filled(const model::MeshFace& f) {
    return f.Pt1 == 0 && f.Pt2 == 0 && f.Pt3 == 0 && f.N1 == 0 && f.N2 == 0 && f.N3 == 0;
}

bool untextured(const model::MeshFace& f) {
    return f.S1 == 0 && f.T1 == 0 && f.S2 == 0 && f.T2 == 0 && f.S3 == 0 && f.T3 == 0;
}

// The light, in view space (from the upper left, in front): one fixed
// direction, so that pictures of one model always look the same; of length 1.
constexpr float light_x = -0.38f, light_y = 0.56f, light_z = 0.736f;

// Flat shading, both sides alike; 32 levels, so that neighbouring faces of
// one plane share one colour and the SVG can run them into one path.  In
// floats: it runs for every face.
Rgb shade(Rgb base, const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) {
    // Screen y points down: flip it back for a right-handed normal.
    const float e1x = b.x - a.x, e1y = a.y - b.y, e1z = b.z - a.z;
    const float e2x = c.x - a.x, e2y = a.y - c.y, e2z = c.z - a.z;
    const float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    float lit = 0;
    if (length > 0 && std::isfinite(length))
        lit = std::min(std::fabs(nx * light_x + ny * light_y + nz * light_z) / length, 1.0f);
    const int level = static_cast<int>(lit * 32 + 0.5f);
    // From 0.31 (edge-on to the light) to 1 (facing it).
    const auto scaled = [level](std::uint8_t v) { return static_cast<std::uint8_t>(v * (320 + 22 * level) / 1024); };
    return {scaled(base.r), scaled(base.g), scaled(base.b)};
}

// The scale bar: the longest round length (1, 2 or 5 times a power of ten)
// that fits in `pixels` at `scale` pixels per unit, and its text.
void scale_bar(double scale, double pixels, float& bar_pixels, std::string& text) {
    const double units = pixels / scale;
    int exponent = static_cast<int>(std::floor(std::log10(units)));
    double power = std::pow(10.0, exponent);
    if (power > units) {  // rounding at an exact power
        --exponent;
        power /= 10;
    }
    const double m = units / power;
    const int digit = m >= 5 ? 5 : m >= 2 ? 2 : 1;
    bar_pixels = static_cast<float>(digit * power * scale);
    if (exponent >= 0 && exponent <= 6) {
        text = std::to_string(digit) + std::string(static_cast<std::size_t>(exponent), '0');
    } else if (exponent < 0 && exponent >= -6) {
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + std::to_string(digit);
    } else {
        text = std::to_string(digit) + "e" + (exponent > 0 ? "+" : "") + std::to_string(exponent);
    }
    text += digit == 1 && exponent == 0 ? " unit" : " units";
}

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string hex(Rgb c) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (const std::uint8_t v : {c.r, c.g, c.b}) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

void append_tenths(std::string& out, double value) {
    long long tenths = std::llround(value * 10);
    if (tenths < 0) {
        out += '-';
        tenths = -tenths;
    }
    out += std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        out += '.';
        out += static_cast<char>('0' + tenths % 10);
    }
}

Rgb face_colour(const Scene& scene, const model::MeshFace& f) {
    const bool warn = scene.textured && untextured(f);
    return shade(warn ? warning : surface, scene.points[static_cast<std::size_t>(f.Pt1)],
                 scene.points[static_cast<std::size_t>(f.Pt2)], scene.points[static_cast<std::size_t>(f.Pt3)]);
}

Scene build_scene(const model::MeshModel& model, const PictureOptions& options, bool with_faces) {
    Scene scene;
    scene.width = std::clamp(options.width, 64, 4096);
    scene.height = std::clamp(options.height, 64, 4096);
    const std::size_t vertex_count = static_cast<std::size_t>(std::max(model.NumVerts, 0));
    const std::size_t face_count = static_cast<std::size_t>(std::max(model.NumFaces, 0));

    // Which faces can be drawn, and whether the mesh carries texture.  Per
    // vertex: finite (1) and used by a drawn face or a mark (2).
    constexpr std::uint8_t is_finite = 1, is_used = 2;
    std::vector<std::uint8_t> used(vertex_count, 0);
    for (std::size_t v = 0; v < vertex_count; ++v) used[v] = finite(model.Verts[v]) ? is_finite : 0;
    const auto usable = [&](std::int32_t v) {
        return static_cast<std::uint32_t>(v) < vertex_count && (used[static_cast<std::size_t>(v)] & is_finite) != 0;
    };
    std::vector<std::uint8_t>& drawn = scene.drawn;
    drawn.assign(face_count, 0);
    bool textured = options.hints.textured.value_or(false);
    std::int64_t drawable = 0, without_texture = 0;
    for (std::size_t i = 0; i < face_count; ++i) {
        const model::MeshFace& f = model.Faces[i];
        if (zero_filled(f)) {
            ++scene.counts.zero_filled;
            continue;
        }
        if (!usable(f.Pt1) || !usable(f.Pt2) || !usable(f.Pt3)) {
            ++scene.counts.not_drawable;
            continue;
        }
        ++drawable;
        drawn[i] = 1;
        if (untextured(f))
            ++without_texture;
        else if (!options.hints.textured)
            textured = true;
        used[static_cast<std::size_t>(f.Pt1)] |= is_used;
        used[static_cast<std::size_t>(f.Pt2)] |= is_used;
        used[static_cast<std::size_t>(f.Pt3)] |= is_used;
    }
    const bool mark = scene.counts.zero_filled > 0 && usable(0);
    if (mark) used[0] |= is_used;
    // With faces written as zeros, the vertices themselves show what the SMF
    // still holds (a bounded number of them).
    const bool dots = mark && vertex_count <= static_cast<std::size_t>(svg_vector_face_limit);
    if (dots)
        for (std::size_t v = 0; v < vertex_count; ++v)
            if (used[v] & is_finite) used[v] |= is_used;

    if (drawable == 0 && !mark) {
        scene.counts.placeholder = true;
        scene.placeholder.push_back(model.NumFaces == 0 ? "Empty mesh: nothing to draw" : "Nothing to draw");
        scene.placeholder.push_back("the SMF holds " + plural(model.NumVerts, "vertex", "vertices") + " and " +
                                    plural(model.NumFaces, "face", "faces"));
        if (scene.counts.not_drawable > 0)
            scene.placeholder.push_back(plural(scene.counts.not_drawable, "face names", "faces name") +
                                        " a missing or non-finite vertex");
    }

    scene.model = &model;
    scene.textured = textured;
    scene.counts.untextured = textured ? without_texture : 0;

    // View space, and the box of what is drawn.
    const Axes axes = axes_of(options.view);
    const auto vec = [&model](std::size_t v) { return Vec{model.Verts[v].X, model.Verts[v].Y, model.Verts[v].Z}; };
    double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        if (!(used[v] & is_used)) continue;
        const Vec p = vec(v);
        const double x = dot(p, axes.right), y = dot(p, axes.up);
        lo_x = std::min(lo_x, x);
        hi_x = std::max(hi_x, x);
        lo_y = std::min(lo_y, y);
        hi_y = std::max(hi_y, y);
    }
    const double area_w = scene.width - 2.0 * margin, area_h = scene.height - 2.0 * band - 2.0 * margin;
    double scale = 1;
    bool has_size = false;  // a single point has no scale to show
    if (!scene.counts.placeholder) {
        const double span_x = hi_x - lo_x, span_y = hi_y - lo_y;
        if (span_x > 0 || span_y > 0) {
            has_size = true;
            scale = std::min(span_x > 0 ? area_w / span_x : std::numeric_limits<double>::infinity(),
                             span_y > 0 ? area_h / span_y : std::numeric_limits<double>::infinity());
        }
        if (!std::isfinite(scale) || scale <= 0) scale = 1;
    }
    const double mid_x = (lo_x + hi_x) / 2, mid_y = (lo_y + hi_y) / 2;
    const double centre_x = scene.width / 2.0, centre_y = scene.height / 2.0;
    scene.points.resize(vertex_count);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        if (!(used[v] & is_used)) continue;
        const Vec p = vec(v);
        scene.points[v] = {static_cast<float>(centre_x + (dot(p, axes.right) - mid_x) * scale),
                           static_cast<float>(centre_y - (dot(p, axes.up) - mid_y) * scale),
                           static_cast<float>(dot(p, axes.towards) * scale)};
    }

    if (with_faces && drawable <= svg_vector_face_limit) {  // beyond, the SVG holds the raster picture
        scene.faces.reserve(static_cast<std::size_t>(drawable));
        for (std::size_t i = 0; i < face_count; ++i)
            if (drawn[i]) {
                const model::MeshFace& f = model.Faces[i];
                scene.faces.push_back({{f.Pt1, f.Pt2, f.Pt3}, face_colour(scene, f)});
            }
    }
    scene.counts.drawn = drawable;
    scene.counts.raster_svg = drawable > svg_vector_face_limit;

    if (dots)
        for (std::size_t v = 0; v < vertex_count; ++v)
            if (used[v] & is_used) scene.dots.push_back(static_cast<std::int32_t>(v));
    if (mark) {
        scene.has_mark = true;
        scene.mark_x = scene.points[0].x;
        scene.mark_y = scene.points[0].y;
    }
    if (scene.counts.zero_filled > 0) {
        scene.badge = plural(scene.counts.zero_filled, "face", "faces") + " written as zeros" +
                      (mark ? ", collapsed onto vertex 0 (ringed)" : "");
    }
    if (!scene.counts.placeholder) {
        if (has_size) scale_bar(scale, std::min(120.0, area_w / 2), scene.bar_pixels, scene.bar_text);
        scene.notes.push_back(plural(drawable, "face", "faces") + ", " + view_name(options.view) + " view");
        if (scene.counts.untextured > 0)
            scene.notes.push_back(plural(scene.counts.untextured, "face", "faces") + " untextured (orange)");
        if (scene.counts.not_drawable > 0)
            scene.notes.push_back(plural(scene.counts.not_drawable, "face names", "faces name") +
                                  " a missing or non-finite vertex");
    }
    return scene;
}

}  // namespace facetor::pictures::detail

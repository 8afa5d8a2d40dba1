// SPDX-License-Identifier: MIT
#include "pictures/scene.hpp"

#include <algorithm>
#include <charconv>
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

}  // namespace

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

namespace {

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
    // A length beyond what tenths in a long long hold (a vertex at 1e30) is
    // written in exponent form: rounding it to tenths would overflow.
    if (!(std::fabs(value) < 1e17)) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 2).ptr;
        out.append(text, end);
        return;
    }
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
    Rgb base = warn ? warning : surface;
    if (!warn && scene.face_colours != nullptr) {
        const auto index = static_cast<std::size_t>(&f - scene.model->Faces.get());
        if (index < scene.face_colours->size() && ((*scene.face_colours)[index] >> 24) != 0) {
            const std::uint32_t c = (*scene.face_colours)[index];
            base = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
        }
    }
    return shade(base, scene.points[static_cast<std::size_t>(f.Pt1)],
                 scene.points[static_cast<std::size_t>(f.Pt2)], scene.points[static_cast<std::size_t>(f.Pt3)]);
}

namespace {

// build_scene's steps over one model, in order: which faces and vertices
// are drawn, the placeholder of a mesh with nothing to draw, the view's
// projection, the faces, and the marks and notes around them.
class SceneBuilder {
public:
    SceneBuilder(const model::MeshModel& model, const PictureOptions& options, Scene& scene)
        : model_(model),
          options_(options),
          scene_(scene),
          vertex_count_(static_cast<std::size_t>(std::max(model.NumVerts, 0))),
          face_count_(static_cast<std::size_t>(std::max(model.NumFaces, 0))) {}

    void build(bool with_faces) {
        vector_ = with_faces;
        scene_.width = std::clamp(options_.width, 64, 4096);
        scene_.height = std::clamp(options_.height, 64, 4096);
        choose_drawn();
        if (drawable_ == 0 && !mark_) add_placeholder();
        scene_.model = &model_;
        scene_.face_colours = options_.hints.face_colours.empty() ? nullptr : &options_.hints.face_colours;
        scene_.textured = textured_;
        scene_.counts.untextured = textured_ ? without_texture_ : 0;
        project();
        if (with_faces && drawable_ <= svg_vector_face_limit) add_faces();  // beyond, the SVG holds the raster picture
        scene_.counts.drawn = drawable_;
        scene_.counts.raster_svg = drawable_ > svg_vector_face_limit;
        add_marks_and_notes();
    }

private:
    bool vector_ = false;  // building the SVG's scene
    // Per vertex: finite, and used by a drawn face or a mark.
    static constexpr std::uint8_t is_finite = 1, is_used = 2;

    bool usable(std::int32_t v) const {
        return static_cast<std::uint32_t>(v) < vertex_count_ && (used_[static_cast<std::size_t>(v)] & is_finite) != 0;
    }
    Vec vec(std::size_t v) const { return Vec{model_.Verts[v].X, model_.Verts[v].Y, model_.Verts[v].Z}; }

    // Which faces can be drawn, which vertices they use, and whether the
    // mesh carries texture.
    void choose_drawn() {
        used_.assign(vertex_count_, 0);
        for (std::size_t v = 0; v < vertex_count_; ++v) used_[v] = finite(model_.Verts[v]) ? is_finite : 0;
        scene_.drawn.assign(face_count_, 0);
        textured_ = options_.hints.textured.value_or(false);
        for (std::size_t i = 0; i < face_count_; ++i) {
            const model::MeshFace& f = model_.Faces[i];
            if (zero_filled(f)) {
                ++scene_.counts.zero_filled;
                continue;
            }
            if (!usable(f.Pt1) || !usable(f.Pt2) || !usable(f.Pt3)) {
                ++scene_.counts.not_drawable;
                continue;
            }
            ++drawable_;
            scene_.drawn[i] = 1;
            if (untextured(f))
                ++without_texture_;
            else if (!options_.hints.textured)
                textured_ = true;
            used_[static_cast<std::size_t>(f.Pt1)] |= is_used;
            used_[static_cast<std::size_t>(f.Pt2)] |= is_used;
            used_[static_cast<std::size_t>(f.Pt3)] |= is_used;
        }
        mark_ = scene_.counts.zero_filled > 0 && usable(0);
        if (mark_) used_[0] |= is_used;
        // With faces written as zeros, the vertices themselves show what the
        // SMF still holds (a bounded number of them).
        dots_ = mark_ && vertex_count_ <= static_cast<std::size_t>(svg_vector_face_limit);
        if (dots_)
            for (std::size_t v = 0; v < vertex_count_; ++v)
                if (used_[v] & is_finite) used_[v] |= is_used;
    }

    void add_placeholder() {
        scene_.counts.placeholder = true;
        scene_.placeholder.push_back(model_.NumFaces == 0 ? "Empty mesh: nothing to draw" : "Nothing to draw");
        scene_.placeholder.push_back("the SMF holds " + plural(model_.NumVerts, "vertex", "vertices") + " and " +
                                     plural(model_.NumFaces, "face", "faces"));
        if (scene_.counts.not_drawable > 0)
            scene_.placeholder.push_back(plural(scene_.counts.not_drawable, "face names", "faces name") +
                                         " a missing or non-finite vertex");
    }

    // View space: the box of what is drawn, fitted to the picture's area.
    // The dropped triangles whose nine coordinates are finite (their count
    // bounded); a picture with nothing of its own to draw shows none.
    std::size_t dropped_count() const {
        if (scene_.counts.placeholder || vector_) return 0;  // the SVG draws what the SMF keeps only
        return std::min(options_.hints.dropped.size() / 9, dropped_triangle_limit);
    }
    Vec dropped_point(std::size_t i) const {
        const float* p = &options_.hints.dropped[3 * i];
        return Vec{p[0], p[1], p[2]};
    }
    bool dropped_finite(std::size_t t) const {
        for (std::size_t k = 0; k < 9; ++k)
            if (!std::isfinite(options_.hints.dropped[9 * t + k])) return false;
        return true;
    }

    void project() {
        const Axes axes = axes_of(options_.view);
        double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
        const auto widen = [&](const Vec& p) {
            const double x = dot(p, axes.right), y = dot(p, axes.up);
            lo_x = std::min(lo_x, x);
            hi_x = std::max(hi_x, x);
            lo_y = std::min(lo_y, y);
            hi_y = std::max(hi_y, y);
        };
        for (std::size_t v = 0; v < vertex_count_; ++v)
            if (used_[v] & is_used) widen(vec(v));
        const std::size_t dropped = dropped_count();
        for (std::size_t t = 0; t < dropped; ++t)
            if (dropped_finite(t))
                for (std::size_t k = 0; k < 3; ++k) widen(dropped_point(3 * t + k));
        area_w_ = scene_.width - 2.0 * margin;
        const double area_h = scene_.height - 2.0 * band - 2.0 * margin;
        if (!scene_.counts.placeholder) {
            const double span_x = hi_x - lo_x, span_y = hi_y - lo_y;
            if (span_x > 0 || span_y > 0) {
                has_size_ = true;
                scale_ = std::min(span_x > 0 ? area_w_ / span_x : std::numeric_limits<double>::infinity(),
                                  span_y > 0 ? area_h / span_y : std::numeric_limits<double>::infinity());
            }
            if (!std::isfinite(scale_) || scale_ <= 0) scale_ = 1;
        }
        const double mid_x = (lo_x + hi_x) / 2, mid_y = (lo_y + hi_y) / 2;
        const double centre_x = scene_.width / 2.0, centre_y = scene_.height / 2.0;
        const auto on_screen = [&](const Vec& p) {
            return ScreenPoint{static_cast<float>(centre_x + (dot(p, axes.right) - mid_x) * scale_),
                               static_cast<float>(centre_y - (dot(p, axes.up) - mid_y) * scale_),
                               static_cast<float>(dot(p, axes.towards) * scale_)};
        };
        scene_.points.resize(vertex_count_);
        for (std::size_t v = 0; v < vertex_count_; ++v)
            if (used_[v] & is_used) scene_.points[v] = on_screen(vec(v));
        for (std::size_t t = 0; t < dropped; ++t)
            if (dropped_finite(t))
                for (std::size_t k = 0; k < 3; ++k) scene_.dropped.push_back(on_screen(dropped_point(3 * t + k)));
    }

    void add_faces() {
        scene_.faces.reserve(static_cast<std::size_t>(drawable_));
        for (std::size_t i = 0; i < face_count_; ++i)
            if (scene_.drawn[i]) {
                const model::MeshFace& f = model_.Faces[i];
                scene_.faces.push_back({{f.Pt1, f.Pt2, f.Pt3}, face_colour(scene_, f)});
            }
    }

    void add_marks_and_notes() {
        if (dots_)
            for (std::size_t v = 0; v < vertex_count_; ++v)
                if (used_[v] & is_used) scene_.dots.push_back(static_cast<std::int32_t>(v));
        if (mark_) {
            scene_.has_mark = true;
            scene_.mark_x = scene_.points[0].x;
            scene_.mark_y = scene_.points[0].y;
        }
        if (scene_.counts.zero_filled > 0) {
            scene_.badge = plural(scene_.counts.zero_filled, "face", "faces") + " written as zeros" +
                           (mark_ ? ", collapsed onto vertex 0 (ringed)" : "");
        }
        if (scene_.counts.placeholder) return;
        if (has_size_) scale_bar(scale_, std::min(120.0, area_w_ / 2), scene_.bar_pixels, scene_.bar_text);
        scene_.notes.push_back(plural(drawable_, "face", "faces") + ", " + view_name(options_.view) + " view");
        if (scene_.counts.untextured > 0)
            scene_.notes.push_back(plural(scene_.counts.untextured, "face", "faces") + " untextured (orange)");
        // After the untextured line, which the writers colour by its place.
        scene_.counts.dropped = static_cast<std::int64_t>(scene_.dropped.size() / 3);
        if (!scene_.dropped.empty())
            scene_.notes.push_back(plural(static_cast<std::int64_t>(scene_.dropped.size() / 3), "face", "faces") +
                                   " not kept (faint)");
        if (scene_.counts.not_drawable > 0)
            scene_.notes.push_back(plural(scene_.counts.not_drawable, "face names", "faces name") +
                                   " a missing or non-finite vertex");
    }

    const model::MeshModel& model_;
    const PictureOptions& options_;
    Scene& scene_;
    const std::size_t vertex_count_, face_count_;
    std::vector<std::uint8_t> used_;
    bool textured_ = false, mark_ = false, dots_ = false, has_size_ = false;
    std::int64_t drawable_ = 0, without_texture_ = 0;
    double scale_ = 1;  // pixels per unit; a single point has no scale to show
    double area_w_ = 0;
};

}  // namespace

Scene build_scene(const model::MeshModel& model, const PictureOptions& options, bool with_faces) {
    Scene scene;
    SceneBuilder(model, options, scene).build(with_faces);
    return scene;
}

}  // namespace facetor::pictures::detail

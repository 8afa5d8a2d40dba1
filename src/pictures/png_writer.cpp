// SPDX-License-Identifier: MIT
// The raster picture: a depth-buffered rasteriser at twice the resolution,
// averaged down (smooth edges without a polygon clipper), then the marks and
// the text at the final resolution, encoded as PNG through zlib's deflate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pictures/scene.hpp"

#include <stb/stb_easy_font.h>
#if FACETOR_PNG_ZLIB
#include <zlib.h>
#endif

namespace facetor::pictures::detail {
namespace {

// Twice the size in both directions, averaged down: smooth edges.  A mesh of
// more faces than supersample_face_limit is drawn at the picture's size: its
// faces are about a pixel or smaller, so averaging would only blur, and the
// time it takes grows with the faces; so is one whose faces cover the frame
// more than supersample_cover times over (a heap of large faces), whose
// drawing time grows with that area.
constexpr int supersample = 2;
constexpr double supersample_cover = 8;  // the faces' area at most this many frames

std::uint32_t crc_of(const unsigned char* data, std::size_t size, std::uint32_t crc);

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void chunk(std::string& out, const char type[4], const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    put32(out, crc_of(reinterpret_cast<const unsigned char*>(out.data() + start), out.size() - start, 0));
}

#if FACETOR_PNG_ZLIB
std::uint32_t crc_of(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// zlib at level 1 with its run-length strategy: the filtered rows of a
// picture of flat colours are mostly runs of zeros, which this codes almost
// as small as the default does, several times faster.  zlib's output for
// the same input, level and strategy is the same on every platform.
bool deflate_into(const std::string& raw, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return false;
    out.resize(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return done == Z_STREAM_END;
}
#else
// A build without zlib: the same pixels in stored (uncompressed) deflate
// blocks, a valid PNG about as large as the raw picture.
std::uint32_t crc_of(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool deflate_into(const std::string& raw, std::string& out) {
    out = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        out += static_cast<char>(at + n == raw.size() ? 1 : 0);
        out += static_cast<char>(n & 0xff);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xff);
        out += static_cast<char>((~n >> 8) & 0xff);
        out.append(raw, at, n);
        at += n;
    }
    put32(out, (b << 16) | a);
    return true;
}
#endif

// The PNG file of filtered rows `raw`: 8 bits of colour type 2 (RGB) or 3
// (indexed, with `palette`), deflate, no interlace; empty when the
// compressor fails.
std::string png_file(const std::string& raw, int width, int height, char colour_type, const std::string& palette) {
    std::string idat;
    if (!deflate_into(raw, idat)) return {};
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header += '\x08';
    header += colour_type;
    header += std::string(3, '\0');
    chunk(png, "IHDR", header);
    if (!palette.empty()) chunk(png, "PLTE", palette);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

// The picture's colours as a palette with an index per pixel, in the order
// of their first appearance (so the same picture, the same palette); false
// when it has more than 256 colours.  A picture drawn at its size has few:
// the background, the shades of the two face colours, the marks' and the
// text's, and the ring's blends.
bool palette_of(const std::uint8_t* rgb, std::size_t pixels, std::string& palette, std::string& indices) {
    constexpr std::size_t slots = 1024;  // open addressing, at most 256 used
    std::uint32_t key[slots];
    std::uint8_t value[slots];
    std::fill(std::begin(key), std::end(key), 0xffffffffu);
    palette.clear();
    indices.resize(pixels);
    std::uint32_t last = 0xffffffffu;
    std::uint8_t last_index = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t* c = rgb + 3 * p;
        const std::uint32_t colour = (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
        if (colour != last) {
            std::size_t at = (colour * 2654435761u) >> 22;  // 10 bits
            while (key[at] != colour && key[at] != 0xffffffffu) at = (at + 1) & (slots - 1);
            if (key[at] != colour) {
                if (palette.size() == 256 * 3) return false;
                key[at] = colour;
                value[at] = static_cast<std::uint8_t>(palette.size() / 3);
                palette.append(reinterpret_cast<const char*>(c), 3);
            }
            last = colour;
            last_index = value[at];
        }
        indices[p] = static_cast<char>(last_index);
    }
    return true;
}

// The page's pictures: with a palette where the colours fit one (a third
// of the bytes for deflate to code, the larger part of the time an RGB
// picture takes), else as png_bytes writes them.  Indices are not filtered
// (runs of one index code well as they are).
std::string png_indexed_or_rgb(const std::uint8_t* rgb, int width, int height);

// 8-bit rows of `channels` bytes per pixel (grey, grey and alpha, RGB,
// RGBA) as PNG bytes; empty when the compressor fails.  Every row is
// filtered by Sub (each byte less the one a pixel to its left), one fixed
// choice, so that the bytes do not depend on a heuristic: it turns a flat
// run of colour into zeros.
std::string png_of_channels(const std::uint8_t* pixels, int width, int height, int channels) {
    static constexpr char colour_type[] = {0, 4, 2, 6};  // by channels - 1
    const auto bpp = static_cast<std::size_t>(channels);
    const std::size_t stride = static_cast<std::size_t>(width) * bpp;
    std::string raw(static_cast<std::size_t>(height) * (stride + 1), '\0');
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        char* row = &raw[y * (stride + 1)];
        const std::uint8_t* in = pixels + y * stride;
        row[0] = 1;
        for (std::size_t i = 0; i < stride; ++i)
            row[1 + i] = static_cast<char>(i < bpp ? in[i] : static_cast<std::uint8_t>(in[i] - in[i - bpp]));
    }
    return png_file(raw, width, height, colour_type[channels - 1], {});
}

std::string png_bytes(const std::uint8_t* rgb, int width, int height) { return png_of_channels(rgb, width, height, 3); }

std::string png_indexed_or_rgb(const std::uint8_t* rgb, int width, int height) {
    std::string palette, indices;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (!palette_of(rgb, w * h, palette, indices)) return png_bytes(rgb, width, height);
    std::string raw(h * (w + 1), '\0');  // filter 0 (None) before each row
    for (std::size_t y = 0; y < h; ++y) std::copy_n(&indices[y * w], w, &raw[y * (w + 1) + 1]);
    return png_file(raw, width, height, 3, palette);
}

class Raster {
public:
    Raster(int width, int height, Rgb fill)
        : w_(width), h_(height), rgb_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        for (std::size_t i = 0; i < rgb_.size(); i += 3) {
            rgb_[i] = fill.r;
            rgb_[i + 1] = fill.g;
            rgb_[i + 2] = fill.b;
        }
    }
    int width() const { return w_; }
    int height() const { return h_; }
    std::uint8_t* at(int x, int y) {
        return &rgb_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)) * 3];
    }
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        std::uint8_t* p = at(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // `c` over the pixel with coverage `alpha` (0..1).
    void blend(int x, int y, Rgb c, float alpha) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || alpha <= 0) return;
        std::uint8_t* p = at(x, y);
        const auto mix = [alpha](std::uint8_t under, std::uint8_t over) {
            return static_cast<std::uint8_t>(std::lround(under + (over - under) * std::min(alpha, 1.0f)));
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
    }
    // Pixels whose centres lie in [x0, x1) x [y0, y1).
    void fill(float x0, float y0, float x1, float y1, Rgb c) {
        const int ix0 = std::max(0, static_cast<int>(std::ceil(x0 - 0.5f)));
        const int iy0 = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
        const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1 - 0.5f)));
        const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1 - 0.5f)));
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x) set(x, y, c);
    }
    const std::vector<std::uint8_t>& bytes() const { return rgb_; }

    // Each pixel the mean of a factor x factor block of `fine`.
    static Raster averaged(Raster& fine, int factor) {
        Raster out(fine.w_ / factor, fine.h_ / factor, {});
        const int n = factor * factor;
        for (int y = 0; y < out.h_; ++y) {
            for (int x = 0; x < out.w_; ++x) {
                int sum[3] = {};
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx) {
                        const std::uint8_t* p = fine.at(x * factor + dx, y * factor + dy);
                        for (int k = 0; k < 3; ++k) sum[k] += p[k];
                    }
                std::uint8_t* q = out.at(x, y);
                for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
            }
        }
        return out;
    }

private:
    int w_, h_;
    std::vector<std::uint8_t> rgb_;
};

// One triangle (screen coordinates times `k`) into `raster`, the nearest
// surface winning at each pixel centre by `depth`; edges are inclusive, so
// that the faces of a closed surface leave no holes between them.  Most
// faces of a large mesh cover a pixel or none, so the work per face is kept
// small: the box of pixel centres it can cover (often empty), and the depth
// from the face's plane.  `colour_of()` gives its colour, asked only for a
// triangle that may cover a pixel centre.
template <class ColourOf>
void fill_triangle(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, float k, Raster& raster,
                   std::vector<float>& depth, const ColourOf& colour_of) {
    const int w = raster.width(), h = raster.height();
    const float ax = a.x * k, ay = a.y * k, bx = b.x * k, by = b.y * k, cx = c.x * k, cy = c.y * k;
    // Pixel centres x + 0.5 within [min, max]: x from ceil(min - 0.5) to floor(max - 0.5).
    const float lo_x = std::min(ax, std::min(bx, cx)) - 0.5f, hi_x = std::max(ax, std::max(bx, cx)) - 0.5f;
    const float lo_y = std::min(ay, std::min(by, cy)) - 0.5f, hi_y = std::max(ay, std::max(by, cy)) - 0.5f;
    if (!(hi_x >= 0 && hi_y >= 0 && lo_x < static_cast<float>(w) && lo_y < static_cast<float>(h))) return;
    // Clamped to the picture before the casts: a corner far outside it
    // (a coordinate of 1e38) is beyond what an int holds.
    const int x0 = std::max(0, static_cast<int>(std::ceil(std::max(lo_x, -1.0f)))),
              y0 = std::max(0, static_cast<int>(std::ceil(std::max(lo_y, -1.0f))));
    const int x1 = std::min(w - 1, static_cast<int>(std::min(hi_x, static_cast<float>(w)))),
              y1 = std::min(h - 1, static_cast<int>(std::min(hi_y, static_cast<float>(h))));
    if (x0 > x1 || y0 > y1) return;
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (!(area != 0) || !std::isfinite(area)) return;
    const float sign = area > 0 ? 1.0f : -1.0f;
    const Rgb colour = colour_of();  // only for a face that may cover a pixel centre
    // The depth as a plane over the screen: z = a.z + dzdx (x - ax) + dzdy (y - ay).
    const float inv = 1.0f / area;
    const float dzdx = ((b.z - a.z) * (cy - ay) - (c.z - a.z) * (by - ay)) * inv;
    const float dzdy = ((c.z - a.z) * (bx - ax) - (b.z - a.z) * (cx - ax)) * inv;
    // A pixel is covered when its centre lies on the inner side of all three edges.
    const auto covers = [&](int x, float py) {
        const float px = static_cast<float>(x) + 0.5f;
        return sign * ((cx - bx) * (py - by) - (cy - by) * (px - bx)) >= 0 &&
               sign * ((ax - cx) * (py - cy) - (ay - cy) * (px - cx)) >= 0 &&
               sign * ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) >= 0;
    };
    const auto plot = [&](int x, int y, float* row) {
        const float z =
            a.z + dzdy * (static_cast<float>(y) + 0.5f - ay) - dzdx * ax + dzdx * (static_cast<float>(x) + 0.5f);
        if (z > row[x]) {
            row[x] = z;
            std::uint8_t* p = raster.at(x, y);
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    };
    if (x1 - x0 < 8) {  // a small face (most of a large mesh's): every pixel of its box tested
        for (int y = y0; y <= y1; ++y) {
            const float py = static_cast<float>(y) + 0.5f;
            float* row = &depth[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
            for (int x = x0; x <= x1; ++x)
                if (covers(x, py)) plot(x, y, row);
        }
        return;
    }
    // Each edge as  slope * px + offset(py) >= 0  on the inner side.
    const float slope[3] = {-sign * (cy - by), -sign * (ay - cy), -sign * (by - ay)};
    for (int y = y0; y <= y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        const float offset[3] = {sign * ((cx - bx) * (py - by) + (cy - by) * bx),
                                 sign * ((ax - cx) * (py - cy) + (ay - cy) * cx),
                                 sign * ((bx - ax) * (py - ay) + (by - ay) * ax)};
        // The row's span from the three edges, then settled by the exact
        // test at its ends (a step or two), so that the pixels covered are
        // those the test gives and the span needs no test inside.
        float lo = static_cast<float>(x0), hi = static_cast<float>(x1);
        bool empty = false;
        for (int e = 0; e < 3; ++e) {
            if (slope[e] > 0)
                lo = std::max(lo, std::ceil(-offset[e] / slope[e] - 0.5f));
            else if (slope[e] < 0)
                hi = std::min(hi, std::floor(-offset[e] / slope[e] - 0.5f));
            else if (offset[e] < 0)
                empty = true;
        }
        if (empty || !(lo <= hi + 1)) continue;
        int left = static_cast<int>(std::max(lo, static_cast<float>(x0)));
        int right = static_cast<int>(std::min(hi, static_cast<float>(x1)));
        while (left <= right && !covers(left, py)) ++left;
        while (right >= left && !covers(right, py)) --right;
        if (left > right) continue;
        while (left > x0 && covers(left - 1, py)) --left;
        while (right < x1 && covers(right + 1, py)) ++right;
        float* row = &depth[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
        for (int x = left; x <= right; ++x) plot(x, y, row);
    }
}

// What the SMF does not keep, faint: the surface's shade most of the way
// to the background.
Rgb faint_shade(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) {
    const Rgb s = shade(surface, a, b, c);
    const auto mix = [](std::uint8_t over, std::uint8_t under) {
        return static_cast<std::uint8_t>((3 * over + 7 * under + 5) / 10);
    };
    return {mix(s.r, background.r), mix(s.g, background.g), mix(s.b, background.b)};
}

// Every face into `raster` (scene coordinates times `factor`): first the
// dropped triangles, faint, among themselves; then the faces the SMF keeps
// over them, by a depth buffer of their own, so that nothing dropped hides
// what is kept.
void rasterise(const Scene& scene, Raster& raster, int factor) {
    const std::size_t pixels = static_cast<std::size_t>(raster.width()) * static_cast<std::size_t>(raster.height());
    const float k = static_cast<float>(factor);
    if (!scene.dropped.empty()) {
        std::vector<float> behind(pixels, -std::numeric_limits<float>::infinity());
        for (std::size_t t = 0; t + 2 < scene.dropped.size(); t += 3) {
            const ScreenPoint &a = scene.dropped[t], &b = scene.dropped[t + 1], &c = scene.dropped[t + 2];
            fill_triangle(a, b, c, k, raster, behind, [&] { return faint_shade(a, b, c); });
        }
    }
    std::vector<float> depth(pixels, -std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < scene.drawn.size(); ++i) {
        if (!scene.drawn[i]) continue;
        const model::MeshFace& f = scene.model->Faces[i];
        fill_triangle(scene.points[static_cast<std::size_t>(f.Pt1)], scene.points[static_cast<std::size_t>(f.Pt2)],
                      scene.points[static_cast<std::size_t>(f.Pt3)], k, raster, depth,
                      [&] { return face_colour(scene, f); });
    }
}

int text_width(const std::string& text) { return stb_easy_font_width(const_cast<char*>(text.c_str())); }

// stb_easy_font's segments, as filled rectangles; `y` is the top of the
// line.  Its letters are about 7 pixels high.
// One letter at a time, into a buffer on the stack that holds any letter's
// quads: a buffer for the whole text, made and zeroed on every call, cost
// more than drawing the letters.  The pen moves as stb_easy_font_print
// moves it, so the pixels are the same.
void draw_text(Raster& raster, float x, float y, const std::string& text, Rgb colour) {
    float quads[70 * 16];  // at most about 70 quads of 4 16-byte vertices a letter
    const float start_x = x;
    for (const char c : text) {
        if (c == '\n') {
            y += 12;
            x = start_x;
            continue;
        }
        if (c == '\0') break;  // where the text ends for stb_easy_font_print
        // The font's table holds printable ASCII only (the texts here are
        // the program's own): no other byte may index it.
        if (c < 32 || c > 126) continue;
        char letter[2] = {c, '\0'};
        const int n = stb_easy_font_print(x, y, letter, nullptr, quads, static_cast<int>(sizeof quads));
        for (int q = 0; q < n; ++q) {
            const float* v = &quads[static_cast<std::size_t>(q) * 16];  // 4 vertices of x, y, z, colour
            const float qx0 = std::min(v[0], v[8]), qx1 = std::max(v[0], v[8]);
            const float qy0 = std::min(v[1], v[9]), qy1 = std::max(v[1], v[9]);
            raster.fill(qx0, qy0, qx1, qy1, colour);
        }
        x += static_cast<float>(stb_easy_font_charinfo[c - 32].advance & 15);
        x += stb_easy_font_spacing_val;
    }
}

void draw_ring(Raster& raster, float cx, float cy, float radius, float thickness, Rgb colour) {
    // A centre far outside the picture (a vertex at 1e30) draws nothing, and
    // its position would not fit the int the loop counts in.
    constexpr float far = 1e6f;
    if (!(std::fabs(cx) < far && std::fabs(cy) < far && radius + thickness < far)) return;
    const int r = static_cast<int>(std::ceil(radius + thickness)) + 1;
    const int x0 = static_cast<int>(std::floor(cx)) - r, y0 = static_cast<int>(std::floor(cy)) - r;
    for (int y = y0; y <= y0 + 2 * r + 1; ++y)
        for (int x = x0; x <= x0 + 2 * r + 1; ++x) {
            const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
            raster.blend(x, y, colour, thickness / 2 + 0.5f - std::fabs(d - radius));
        }
}

void dashed_frame(Raster& raster, int inset, Rgb colour) {
    const int w = raster.width(), h = raster.height();
    for (int x = inset; x < w - inset; ++x)
        if ((x - inset) % 14 < 8)
            for (int t = 0; t < 2; ++t) raster.set(x, inset + t, colour), raster.set(x, h - 1 - inset - t, colour);
    for (int y = inset; y < h - inset; ++y)
        if ((y - inset) % 14 < 8)
            for (int t = 0; t < 2; ++t) raster.set(inset + t, y, colour), raster.set(w - 1 - inset - t, y, colour);
}

void overlays(Raster& raster, const Scene& scene) {
    const int w = scene.width, h = scene.height;
    if (!scene.placeholder.empty()) {
        dashed_frame(raster, margin, ink);
        const float first = static_cast<float>(h) / 2 - 8.0f * static_cast<float>(scene.placeholder.size());
        for (std::size_t i = 0; i < scene.placeholder.size(); ++i)
            draw_text(raster, static_cast<float>(w - text_width(scene.placeholder[i])) / 2,
                      first + 16.0f * static_cast<float>(i), scene.placeholder[i], ink);
    }
    for (const std::int32_t v : scene.dots) {
        const ScreenPoint& p = scene.points[static_cast<std::size_t>(v)];
        draw_ring(raster, p.x, p.y, 1.0f, 2.0f, ink);
    }
    if (scene.has_mark) draw_ring(raster, scene.mark_x, scene.mark_y, ring_radius, 2.5f, alarm);
    if (!scene.badge.empty()) {
        raster.fill(margin - 4, margin - 4, static_cast<float>(w - margin + 4), margin + 14, alarm);
        draw_text(raster, margin, margin + 1, scene.badge, {255, 255, 255});
    }
    if (scene.bar_pixels > 0) {
        const float y = static_cast<float>(h - margin) - 4;
        raster.fill(margin - 1, y - 1, margin + scene.bar_pixels + 1, y + 1, ink);
        raster.fill(margin - 1, y - 6, margin + 1, y, ink);
        raster.fill(margin + scene.bar_pixels - 1, y - 6, margin + scene.bar_pixels + 1, y, ink);
        draw_text(raster, margin, y - 17, scene.bar_text, ink);
    }
    for (std::size_t i = 0; i < scene.notes.size(); ++i) {
        const float y = static_cast<float>(h - margin) - 8 - 12.0f * static_cast<float>(scene.notes.size() - 1 - i);
        draw_text(raster, static_cast<float>(w - margin - text_width(scene.notes[i])), y, scene.notes[i],
                  i == 1 && scene.counts.untextured > 0 ? warning : ink);
    }
}

// The faces' area on the screen, in pixels (the work of drawing them).
double screen_area(const Scene& scene) {
    double area = 0;
    for (std::size_t i = 0; i < scene.drawn.size(); ++i) {
        if (!scene.drawn[i]) continue;
        const model::MeshFace& f = scene.model->Faces[i];
        const ScreenPoint& a = scene.points[static_cast<std::size_t>(f.Pt1)];
        const ScreenPoint& b = scene.points[static_cast<std::size_t>(f.Pt2)];
        const ScreenPoint& c = scene.points[static_cast<std::size_t>(f.Pt3)];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
    }
    return area;
}

// With `smooth`, twice the size unless that is much work: many faces, or
// faces that cover the frame many times over.
Raster draw(const Scene& scene, bool smooth) {
    const double frame = static_cast<double>(scene.width) * scene.height;
    const int factor = smooth && scene.counts.drawn <= supersample_face_limit &&
                               screen_area(scene) <= supersample_cover * frame
                           ? supersample
                           : 1;
    Raster fine(scene.width * factor, scene.height * factor, background);
    rasterise(scene, fine, factor);
    Raster picture = factor == 1 ? std::move(fine) : Raster::averaged(fine, factor);
    overlays(picture, scene);
    return picture;
}

}  // namespace

std::string encode_png(const Scene& scene) {
    const Raster picture = draw(scene, true);
    return png_bytes(picture.bytes().data(), picture.width(), picture.height());
}

std::string encode_page_png(const Scene& scene) {
    // Drawn once at its size: shown small in a row, the browser's scaling
    // smooths it; twice the size took most of the time of a page.
    const Raster picture = draw(scene, false);
    return png_indexed_or_rgb(picture.bytes().data(), picture.width(), picture.height());
}

}  // namespace facetor::pictures::detail

namespace facetor::pictures {

std::string png_image(const std::uint8_t* pixels, int width, int height, int channels) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return {};
    return detail::png_of_channels(pixels, width, height, channels);
}

}  // namespace facetor::pictures

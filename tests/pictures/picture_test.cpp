// SPDX-License-Identifier: MIT
// The pictures of a mesh: same bytes for the same input, bounded sizes,
// the marks (untextured faces, faces written as zeros), the placeholder, and
// the pixels of the PNG where the marks should be.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "facetor/facetor.hpp"
#include "pictures/picture.hpp"
#include "test_support.hpp"

namespace facetor::testing {
namespace {

using pictures::PictureOptions;
using pictures::View;

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    }
};

Image decode(const std::string& png) {
    Image image;
    int channels = 0;
    unsigned char* data =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()),
                              &image.width, &image.height, &channels, 3);
    if (data == nullptr) throw std::runtime_error("not a PNG");
    image.rgb.assign(data, data + static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    stbi_image_free(data);
    return image;
}

// A model from vertex coordinates and faces (a, b, c, with S, T of the corners).
struct FaceSpec {
    std::int32_t a, b, c;
    float st[6];
    std::int32_t pairs = 1;  // AB, BC, CA; non-zero so that a face at vertices 0 0 0 is not taken as unfilled
};

std::unique_ptr<Conversion> make_model(const std::vector<model::MeshVertex>& vertices,
                                       const std::vector<FaceSpec>& faces) {
    auto run = std::make_unique<Conversion>();
    model::size_vertex_array(run->model, static_cast<std::int32_t>(vertices.size()));
    model::size_face_array(run->model, static_cast<std::int32_t>(faces.size()));
    for (std::size_t i = 0; i < vertices.size(); ++i)
        model::store_vertex(run->model, static_cast<std::int32_t>(i), vertices[i].X, vertices[i].Y, vertices[i].Z);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const FaceSpec& f = faces[i];
        const auto index = static_cast<std::int32_t>(i);
        model::store_face_corners(run->model, index, f.a, f.b, f.c, f.pairs, f.pairs, f.pairs);
        model::store_face_texture(run->model, index, {f.st[0], f.st[1]}, {f.st[2], f.st[3]}, {f.st[4], f.st[5]});
    }
    return run;
}

// A unit square of two textured triangles in the XY plane.
std::unique_ptr<Conversion> square() {
    return make_model({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                      {{0, 1, 2, {0, 0, 1, 0, 1, 1}}, {0, 2, 3, {0, 0, 1, 1, 0, 1}}});
}

// A grid of n x n quads (2 n^2 triangles), gently curved so that it shades.
std::unique_ptr<Conversion> grid(int n) {
    std::vector<model::MeshVertex> v;
    std::vector<FaceSpec> f;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(n),
                        fy = static_cast<float>(y) / static_cast<float>(n);
            v.push_back({fx, fy, 0.2f * std::sin(6.0f * fx) * std::cos(5.0f * fy)});
        }
    const auto id = [n](int x, int y) { return y * (n + 1) + x; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            f.push_back({id(x, y), id(x + 1, y), id(x + 1, y + 1), {0.1f, 0.1f, 0.2f, 0.1f, 0.2f, 0.2f}});
            f.push_back({id(x, y), id(x + 1, y + 1), id(x, y + 1), {0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.2f}});
        }
    return make_model(v, f);
}

// `n` triangles of three vertices each at random places (a fixed seed): every
// face its own shade and no run of one colour, the largest SVG per face.
std::unique_ptr<Conversion> scattered(int n) {
    std::mt19937 random(27);
    std::uniform_real_distribution<float> at(-1000, 1000);
    std::vector<model::MeshVertex> v;
    std::vector<FaceSpec> f;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) v.push_back({at(random), at(random), at(random)});
        f.push_back({3 * i, 3 * i + 1, 3 * i + 2, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}});
    }
    return make_model(v, f);
}

bool near(const unsigned char* p, int r, int g, int b, int tolerance = 40) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}
bool is_background(const unsigned char* p) { return p[0] == 244 && p[1] == 244 && p[2] == 244; }
// Orange-ish (the warning colour, shaded): red high, blue low.
bool is_warning(const unsigned char* p) { return p[0] > 120 && p[2] < 30 && p[1] > p[2] + 30 && p[0] > p[1]; }
// Blue-grey (an ordinary face, shaded).
bool is_surface(const unsigned char* p) { return p[2] > p[0] && p[2] > 60; }

TEST(Picture, SameModelSameBytesInEveryViewAndDifferentViewsDiffer) {
    const auto a = grid(6), b = grid(6);
    std::vector<std::string> svgs;
    for (const View view : {View::three_quarter, View::top, View::front, View::side, View::iso}) {
        PictureOptions o;
        o.view = view;
        const std::string svg = pictures::svg_picture(a->model, o);
        EXPECT_EQ(svg, pictures::svg_picture(b->model, o)) << pictures::view_name(view);
        EXPECT_EQ(pictures::png_picture(a->model, o), pictures::png_picture(b->model, o)) << pictures::view_name(view);
        for (const std::string& other : svgs) EXPECT_NE(svg, other) << pictures::view_name(view);
        svgs.push_back(svg);
    }
}

TEST(Picture, SameFileSameBytesOverRuns) {
    std::string first_svg, first_png;
    for (int i = 0; i < 2; ++i) {
        auto run = std::make_unique<Conversion>();
        char d[io::ByteSink::min_capacity];
        io::ByteSink log(-1, d, sizeof d);
        log.fail();
        ASSERT_EQ(load_ase_file(*run, FACETOR_EXAMPLES "/box.ase", log).status, LoadStatus::complete);
        const std::string svg = pictures::svg_picture(run->model, {}), png = pictures::png_picture(run->model, {});
        if (i == 0) {
            first_svg = svg;
            first_png = png;
        } else {
            EXPECT_EQ(svg, first_svg);
            EXPECT_EQ(png, first_png);
        }
    }
}

TEST(Picture, ParsesTheViewNamesItWrites) {
    for (const View view : {View::three_quarter, View::top, View::front, View::side, View::iso}) {
        View parsed = view == View::top ? View::side : View::top;
        ASSERT_TRUE(pictures::parse_view(pictures::view_name(view), parsed));
        EXPECT_EQ(parsed, view);
    }
    View unchanged = View::iso;
    EXPECT_FALSE(pictures::parse_view("Top", unchanged));
    EXPECT_FALSE(pictures::parse_view("", unchanged));
    EXPECT_EQ(unchanged, View::iso);
}

TEST(Picture, FitsTheFrameAndDrawsTheModelInTheMiddle) {
    const auto box = grid(4);
    const Image image = decode(pictures::png_picture(box->model, {}));
    ASSERT_EQ(image.width, 480);
    ASSERT_EQ(image.height, 360);
    EXPECT_TRUE(is_background(image.at(2, 2)));
    EXPECT_TRUE(is_background(image.at(477, 180)));
    EXPECT_TRUE(is_surface(image.at(240, 180)));
    // Fitted: the model reaches the side margins, or the bands above and below.
    int left = 480, right = -1, top = 360, bottom = -1;
    for (int x = 0; x < 480; ++x)
        for (int y = 0; y < 360; ++y)
            if (is_surface(image.at(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_TRUE((left <= 14 && right >= 465) || (top <= 40 && bottom >= 319))
        << left << " " << right << " " << top << " " << bottom;
    EXPECT_GE(left, 11);
    EXPECT_GE(top, 37);
    EXPECT_LE(right, 468);
    EXPECT_LE(bottom, 322);
}

TEST(Picture, DepthBufferShowsTheNearerFace) {
    // Two overlapping squares seen from the top: the upper one (z = 1) is
    // untextured, and must hide the lower one whatever their order.
    for (const bool upper_first : {false, true}) {
        std::vector<FaceSpec> lower = {{0, 1, 2, {0, 0, 1, 0, 1, 1}}, {0, 2, 3, {0, 0, 1, 1, 0, 1}}};
        std::vector<FaceSpec> upper = {{4, 5, 6, {0, 0, 0, 0, 0, 0}}, {4, 6, 7, {0, 0, 0, 0, 0, 0}}};
        std::vector<FaceSpec> faces = upper_first ? upper : lower;
        faces.insert(faces.end(), (upper_first ? lower : upper).begin(), (upper_first ? lower : upper).end());
        const auto run =
            make_model({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 1}, {3, 1, 1}, {3, 3, 1}, {1, 3, 1}}, faces);
        PictureOptions o;
        o.view = View::top;
        const Image image = decode(pictures::png_picture(run->model, o));
        EXPECT_TRUE(is_warning(image.at(240, 180))) << "upper first: " << upper_first;
        EXPECT_TRUE(is_surface(image.at(240 - 120, 180))) << "upper first: " << upper_first;
    }
}

TEST(Picture, SvgDrawsBackToFront) {
    // The same two squares as above, the upper (untextured, orange) one
    // first in the model: its path must come last in the SVG.
    const auto run =
        make_model({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 1}, {3, 1, 1}, {3, 3, 1}, {1, 3, 1}},
                   {{4, 5, 6, {0, 0, 0, 0, 0, 0}},
                    {4, 6, 7, {0, 0, 0, 0, 0, 0}},
                    {0, 1, 2, {0, 0, 1, 0, 1, 1}},
                    {0, 2, 3, {0, 0, 1, 1, 0, 1}}});
    for (const View view : {View::top, View::three_quarter, View::iso}) {
        PictureOptions o;
        o.view = view;
        const std::string svg = pictures::svg_picture(run->model, o);
        // Whatever the view from above, the orange faces (one flat colour,
        // so one path) are drawn last, the blue-grey ones before them.
        const std::size_t last = svg.rfind("<path fill=\"#");
        ASSERT_NE(last, std::string::npos);
        const std::size_t first = svg.find("<path fill=\"#");
        ASSERT_LT(first, last) << svg;
        const auto red_and_blue = [&svg](std::size_t at) {
            const std::string colour = svg.substr(at + 13, 6);
            return std::pair{std::stoi(colour.substr(0, 2), nullptr, 16), std::stoi(colour.substr(4, 2), nullptr, 16)};
        };
        EXPECT_GT(red_and_blue(last).first, 2 * red_and_blue(last).second) << pictures::view_name(view) << svg;
        EXPECT_LT(red_and_blue(first).first, red_and_blue(first).second) << pictures::view_name(view) << svg;
        if (view == View::top) {  // seen from straight above, both orange faces come after every other
            const std::size_t last_end = svg.find("/>", last);
            EXPECT_EQ(std::count(svg.begin() + static_cast<std::ptrdiff_t>(last),
                                 svg.begin() + static_cast<std::ptrdiff_t>(last_end), 'Z'),
                      2);
        }
    }
}

TEST(Picture, UntexturedFacesInTheWarningColourOnlyWhereTheMeshHasTexture) {
    struct Case {
        const char* what;
        bool second_zero;          // the second face's six texture values are 0
        bool first_zero;           // and the first's
        std::optional<bool> hint;  // hints.textured
        std::int64_t untextured;
    };
    const Case cases[] = {
        {"one of two lost its texture", true, false, std::nullopt, 1},
        {"both textured", false, false, std::nullopt, 0},
        {"no texture at all: nothing to warn of", true, true, std::nullopt, 0},
        {"no texture, but the file had texture faces", true, true, true, 2},
        {"the report says no texture faces", true, false, false, 0},
    };
    for (const Case& c : cases) {
        const float first[6] = {0, 0, 1, 0, 1, 1};
        FaceSpec f1{0, 1, 2, {}}, f2{0, 2, 3, {}};
        for (int i = 0; i < 6; ++i) {
            f1.st[i] = c.first_zero ? 0 : first[i];
            f2.st[i] = c.second_zero ? 0 : first[i] * 0.5f;
        }
        const auto run = make_model({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {f1, f2});
        PictureOptions o;
        o.view = View::top;
        o.hints.textured = c.hint;
        EXPECT_EQ(pictures::count_faces(run->model, o).untextured, c.untextured) << c.what;
        const std::string svg = pictures::svg_picture(run->model, o);
        EXPECT_EQ(svg.find("untextured (orange)") != std::string::npos, c.untextured > 0) << c.what;
        // Top view: the first face is the lower right half, the second the upper left.
        const Image image = decode(pictures::png_picture(run->model, o));
        EXPECT_EQ(is_warning(image.at(300, 230)), c.untextured == 2) << c.what;
        EXPECT_EQ(is_warning(image.at(180, 130)), c.untextured >= 1) << c.what;
        EXPECT_TRUE(is_surface(image.at(180, 130)) || is_warning(image.at(180, 130))) << c.what;
    }
}

// The page's picture: drawn once at the size asked for, without the
// supersampling, so that its pixels are those of png_picture's drawing at
// that size where no face edge blends (the background and the faces'
// inside), and the same model gives the same bytes.  A palette where the
// colours fit: fewer bytes to compress.
TEST(Picture, ThePagePictureIsDrawnOnceAtItsSize) {
    for (const auto& model : {grid(6), scattered(300)}) {
        pictures::PictureOptions o;
        o.width = 240;
        o.height = 180;
        const pictures::PagePicture page = pictures::png_page_picture(model->model, o);
        ASSERT_FALSE(page.png.empty());
        EXPECT_EQ(page.png[25], '\x03') << "a palette picture (colour type 3)";
        const Image picture = decode(page.png), smooth = decode(pictures::png_picture(model->model, o));
        ASSERT_EQ(picture.width, 240);
        ASSERT_EQ(picture.height, 180);
        EXPECT_EQ(page.counts.drawn, pictures::count_faces(model->model, o).drawn);
        // Smoothing only changes edges: most pixels agree, and some (the edges) do not.
        int same = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                same += std::equal(picture.at(x, y), picture.at(x, y) + 3, smooth.at(x, y));
        EXPECT_GT(same, picture.width * picture.height * 9 / 10);
        EXPECT_LT(same, picture.width * picture.height);
        EXPECT_EQ(page.png, pictures::png_page_picture(model->model, o).png) << "same model, same bytes";
    }
}

// The pictures are part of what users keep and compare, so their bytes are
// recorded: the box, and a mesh with two faces written as zeros (its ring,
// badge and vertex dots).  A deliberate change of the drawing records them
// again with `facetor-export IN tests/pictures/fixtures/NAME.svg` (and .png)
// after looking at them.
TEST(Picture, TheRecordedPicturesAreWrittenByteForByte) {
    const std::string fixtures = FACETOR_PICTURE_FIXTURES;
    // The status is facetor-check's verdict: the faces written as zeros are lost.
    const struct {
        std::string name, input;
        int status;
    } inputs[] = {{"box", std::string(FACETOR_EXAMPLES) + "/box.ase", 0},
                  {"zero_filled", fixtures + "/zero_filled.ase", 1}};
    for (const auto& [name, input, status] : inputs) {
        for (const char* extension : {".svg", ".png"}) {
            TempDir dir;
            const std::string out = dir / (name + extension);
            const ProgramRun run = run_program(FACETOR_EXPORT_BINARY, {input, out});
            ASSERT_EQ(run.status, status) << run.errors;
#if !FACETOR_PNG_ZLIB
            // Without zlib the same pixels are stored uncompressed: other bytes.
            if (std::string_view(extension) == ".png") {
                const Image written = decode(read_file(out)), recorded = decode(read_file(fixtures + "/" + name + extension));
                EXPECT_TRUE(written.rgb == recorded.rgb && written.width == recorded.width) << name;
                continue;
            }
#endif
            EXPECT_TRUE(read_file(out) == read_file(fixtures + "/" + name + extension)) << name << extension;
        }
    }
}

TEST(Picture, FacesWrittenAsZerosRingVertexZeroWithABadge) {
    // Vertex 0 at the left; two faces that no face entry reached (all 0,
    // texture given by a texture face list), one real face.
    FaceSpec zero{0, 0, 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 0};
    const auto run =
        make_model({{-2, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {zero, {1, 2, 3, {0, 0, 1, 0, 1, 1}}, zero});
    PictureOptions o;
    o.view = View::top;
    const pictures::PictureCounts counts = pictures::count_faces(run->model, o);
    EXPECT_EQ(counts.zero_filled, 2);
    EXPECT_EQ(counts.drawn, 1);
    EXPECT_FALSE(counts.placeholder);
    const std::string svg = pictures::svg_picture(run->model, o);
    EXPECT_NE(svg.find("2 faces written as zeros"), std::string::npos);
    // The ring sits at vertex 0: the left edge of the fitted frame, mid-height.
    EXPECT_NE(svg.find("<circle cx=\"12\" cy=\"180\" r=\"7\""), std::string::npos) << svg;
    const Image image = decode(pictures::png_picture(run->model, o));
    EXPECT_TRUE(near(image.at(12 + 7, 180), 200, 20, 20, 60)) << "the ring, right of vertex 0";
    EXPECT_TRUE(near(image.at(460, 12), 200, 20, 20, 10)) << "the badge at the top";
    // A mesh without them has neither.
    const auto clean = square();
    const std::string clean_svg = pictures::svg_picture(clean->model, o);
    EXPECT_EQ(clean_svg.find("written as zeros"), std::string::npos);
    EXPECT_EQ(clean_svg.find("<circle"), std::string::npos);
    EXPECT_TRUE(is_background(decode(pictures::png_picture(clean->model, o)).at(460, 12)));
}

TEST(Picture, OnlyZeroFilledFacesStillShowTheVerticesAndTheMark) {
    FaceSpec zero{0, 0, 0, {0, 0, 0, 0, 0, 0}, 0};
    const auto run = make_model({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {zero, zero});
    PictureOptions o;
    o.view = View::top;
    const pictures::PictureCounts counts = pictures::count_faces(run->model, o);
    EXPECT_EQ(counts.zero_filled, 2);
    EXPECT_EQ(counts.drawn, 0);
    EXPECT_FALSE(counts.placeholder);
    const std::string svg = pictures::svg_picture(run->model, o);
    EXPECT_NE(svg.find("2 faces written as zeros"), std::string::npos);
    EXPECT_NE(svg.find("<circle cx=\"98\" cy=\"322\" r=\"7\""), std::string::npos) << "the ring at vertex 0\n" << svg;
    std::size_t dots = 0;
    for (std::size_t at = svg.find("r=\"2\""); at != std::string::npos; at = svg.find("r=\"2\"", at + 1)) ++dots;
    EXPECT_EQ(dots, 4u) << "the vertices as dots";
}

TEST(Picture, PlaceholderSaysWhyThereIsNothingToDraw) {
    struct Case {
        const char* what;
        std::vector<model::MeshVertex> vertices;
        std::vector<FaceSpec> faces;
        const char* text;
    };
    const Case cases[] = {
        {"no vertices, no faces", {}, {}, "Empty mesh"},
        {"vertices but no faces", {{0, 0, 0}, {1, 0, 0}}, {}, "Empty mesh"},
        {"faces naming missing vertices", {{0, 0, 0}}, {{3, 4, 5, {}}}, "1 face names a missing or non-finite vertex"},
        {"a face on a vertex at infinity",
         {{0, 0, 0}, {1, 0, 0}, {INFINITY, 0, 0}},
         {{0, 1, 2, {}}},
         "Nothing to draw"},
    };
    for (const Case& c : cases) {
        const auto run = make_model(c.vertices, c.faces);
        const pictures::PictureCounts counts = pictures::count_faces(run->model, {});
        EXPECT_TRUE(counts.placeholder) << c.what;
        const std::string svg = pictures::svg_picture(run->model, {});
        EXPECT_NE(svg.find(c.text), std::string::npos) << c.what << "\n" << svg;
        EXPECT_NE(svg.find("stroke-dasharray"), std::string::npos) << c.what;
        // The PNG says so too: dark text in the middle of a light frame.
        const Image image = decode(pictures::png_picture(run->model, {}));
        int dark = 0;
        for (int y = 150; y < 210; ++y)
            for (int x = 100; x < 380; ++x) dark += image.at(x, y)[0] < 100;
        EXPECT_GT(dark, 100) << c.what;
    }
    EXPECT_FALSE(pictures::count_faces(square()->model, {}).placeholder);
}

TEST(Picture, SizeIsBoundedWhateverTheNumberOfFaces) {
    // At the limit the SVG is paths; beyond it, the raster picture.
    const auto at_limit = scattered(static_cast<int>(pictures::svg_vector_face_limit));
    const auto over = scattered(static_cast<int>(pictures::svg_vector_face_limit) + 1);
    const auto beyond = grid(400);  // 320000 faces
    const std::string vector_svg = pictures::svg_picture(at_limit->model, {});
    EXPECT_EQ(vector_svg.find("<image"), std::string::npos);
    EXPECT_GT(std::count(vector_svg.begin(), vector_svg.end(), 'Z'), pictures::svg_vector_face_limit * 9 / 10);
    EXPECT_LT(vector_svg.size(), 1'000'000u);
    EXPECT_NE(pictures::svg_picture(over->model, {}).find("<image"), std::string::npos);
    const std::string raster_svg = pictures::svg_picture(beyond->model, {});
    EXPECT_NE(raster_svg.find("<image width=\"480\" height=\"360\" href=\"data:image/png;base64,"), std::string::npos);
    EXPECT_TRUE(pictures::count_faces(beyond->model, {}).raster_svg);
    const std::string png = pictures::png_picture(beyond->model, {});
    EXPECT_LT(raster_svg.size(), png.size() * 4 / 3 + 1000);
    // 480 x 360 RGB is 518400 bytes before compression.
    EXPECT_LT(png.size(), 600'000u);
    EXPECT_TRUE(is_surface(decode(png).at(240, 180)));
}

// A corner far outside the picture (a coordinate near the float range's
// end) leaves the box of pixels a face may cover beyond what an int holds:
// the box is clamped to the picture first (UBSan, in the sanitizer build,
// stops the old cast), and every picture is still drawn, in every view.
TEST(Picture, AFaceWithACornerFarOutsideThePictureIsClampedToIt) {
    const auto far = make_model({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 3e38f}, {-3e38f, 0, 0}},
                                {{0, 1, 2, {0, 0, 1, 0, 1, 1}},
                                 {0, 2, 3, {0, 0, 1, 1, 0, 1}},
                                 {0, 1, 4, {0, 0, 1, 0, 1, 1}},
                                 {5, 2, 3, {0, 0, 1, 1, 0, 1}}});
    for (const auto& v : pictures::views) {
        pictures::PictureOptions options;
        options.view = v.view;
        options.width = 64;
        options.height = 48;
        const pictures::PictureCounts counted = pictures::count_faces(far->model, options);
        pictures::PictureCounts drawn;
        EXPECT_FALSE(pictures::png_picture(far->model, options, &drawn).empty()) << v.name;
        EXPECT_EQ(drawn.drawn, counted.drawn) << v.name;
        const pictures::PagePicture picture = pictures::png_page_picture(far->model, options);
        EXPECT_FALSE(picture.png.empty()) << v.name;
        EXPECT_EQ(picture.counts.drawn, counted.drawn) << v.name;
        // The same far corner among the faint triangles of what the SMF does not keep.
        options.hints.dropped = {0, 0, 0, 1, 0, 0, -3e38f, 3e38f, 0};
        EXPECT_FALSE(pictures::png_page_picture(far->model, options).png.empty()) << v.name;
    }
}

TEST(Picture, DataUriIsBase64OfTheBytes) {
    EXPECT_EQ(pictures::png_data_uri(""), "data:image/png;base64,");
    EXPECT_EQ(pictures::png_data_uri("M"), "data:image/png;base64,TQ==");
    EXPECT_EQ(pictures::png_data_uri("Ma"), "data:image/png;base64,TWE=");
    EXPECT_EQ(pictures::png_data_uri("Man"), "data:image/png;base64,TWFu");
    EXPECT_EQ(pictures::png_data_uri(std::string("\xff\xfe\x00", 3)), "data:image/png;base64,//4A");
}

TEST(Picture, ScaleNoteIsARoundLength) {
    struct Case {
        float size;
        const char* text;
    };
    // 456 pixels of width for the model: the bar is at most 120 pixels.
    const Case cases[] = {{1, "0.2 units"},         {10, "2 units"},      {1000, "200 units"},
                          {0.001f, "0.0002 units"}, {1e9f, "2e+8 units"}, {4, "1 unit"}};
    for (const Case& c : cases) {
        const auto run =
            make_model({{0, 0, 0}, {c.size, 0, 0}, {c.size, 0, c.size / 100}}, {{0, 1, 2, {0, 0, 1, 0, 1, 1}}});
        PictureOptions o;
        o.view = View::front;
        const std::string svg = pictures::svg_picture(run->model, o);
        EXPECT_NE(svg.find(std::string(">") + c.text + "</text>"), std::string::npos) << c.size << "\n" << svg;
    }
}

}  // namespace
}  // namespace facetor::testing

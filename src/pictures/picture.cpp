// SPDX-License-Identifier: MIT
#include "pictures/picture.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "pictures/scene.hpp"
#include "text/base64.hpp"

namespace facetor::pictures {
namespace {

using detail::append_tenths;
using detail::hex;
using detail::Scene;

// `anchor` goes into the markup as it stands, so callers must pass a literal SVG keyword such as
// "start", "middle" or "end"; `text` alone is escaped. Quotes can stay as they are because the
// text lands between tags, not in an attribute.
void text_element(std::string& svg, double x, double y, const char* anchor, detail::Rgb fill, int size,
                  const std::string& text) {
    svg += "<text x=\"";
    append_tenths(svg, x);
    svg += "\" y=\"";
    append_tenths(svg, y);
    svg += "\" text-anchor=\"";
    svg += anchor;
    svg += "\" font-family=\"sans-serif\" font-size=\"" + std::to_string(size) + "\" fill=\"" + hex(fill) + "\">";
    // Only the picture's own words reach here, but keep the markup sound whatever they hold.
    for (const char c : text) {
        if (c == '<')
            svg += "&lt;";
        else if (c == '&')
            svg += "&amp;";
        else
            svg += c;
    }
    svg += "</text>\n";
}

// Faces back to front by the depth of their centroid; the face's index
// breaks ties, so that the order (and the file) is always the same.
std::vector<std::size_t> back_to_front(const Scene& scene) {
    // The sum of the three z values stands in for the centroid's depth: dividing each by three
    // would not change the order. Corners at z 1, 2 and 3 give 6 and are painted before a face
    // that sums to 9, so a larger z counts as nearer. The sums must not be NaN, or the comparison
    // below would no longer be a valid ordering for std::sort.
    std::vector<float> depth(scene.faces.size());
    for (std::size_t i = 0; i < scene.faces.size(); ++i) {
        const auto* c = scene.faces[i].corner;
        depth[i] = scene.points[static_cast<std::size_t>(c[0])].z + scene.points[static_cast<std::size_t>(c[1])].z +
                   scene.points[static_cast<std::size_t>(c[2])].z;
    }
    std::vector<std::size_t> order(scene.faces.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&depth](std::size_t a, std::size_t b) { return depth[a] != depth[b] ? depth[a] < depth[b] : a < b; });
    return order;
}

// The triangles as paths, one path for each run of faces of one colour in
// drawing order.  Each is stroked in its own colour, half a pixel wide, to
// close the hairline gaps that anti-aliasing leaves between neighbours.
void vector_faces(std::string& svg, const Scene& scene) {
    svg += "<g stroke-width=\"0.5\" stroke-linejoin=\"round\">\n";
    const std::vector<std::size_t> order = back_to_front(scene);
    // The loop has no step of its own: the inner loop advances k, by at least one since a face
    // always matches its own colour. Runs are not merged across other colours, as that would
    // change what covers what: colours A A B A give three paths, the last A painted over B.
    for (std::size_t k = 0; k < order.size();) {
        const detail::Rgb colour = scene.faces[order[k]].colour;
        const std::string c = hex(colour);
        svg += "<path fill=\"" + c + "\" stroke=\"" + c + "\" d=\"";
        for (; k < order.size() && scene.faces[order[k]].colour == colour; ++k) {
            const auto* corner = scene.faces[order[k]].corner;
            for (int j = 0; j < 3; ++j) {
                const detail::ScreenPoint& p = scene.points[static_cast<std::size_t>(corner[j])];
                svg += j == 0 ? 'M' : 'L';
                append_tenths(svg, p.x);
                svg += ' ';
                append_tenths(svg, p.y);
            }
            svg += 'Z';
        }
        svg += "\"/>\n";
    }
    svg += "</g>\n";
}

// SVG paints in document order, so whatever is appended later here covers what came before, and
// the caller must add the faces first.
void overlays(std::string& svg, const Scene& scene) {
    const int w = scene.width, h = scene.height;
    if (!scene.placeholder.empty()) {
        svg += "<rect x=\"" + std::to_string(detail::margin) + "\" y=\"" + std::to_string(detail::margin) +
               "\" width=\"" + std::to_string(w - 2 * detail::margin) + "\" height=\"" +
               std::to_string(h - 2 * detail::margin) + "\" fill=\"none\" stroke=\"" + hex(detail::ink) +
               "\" stroke-width=\"2\" stroke-dasharray=\"8 6\"/>\n";
        // Centres the lines about the middle of the frame at a pitch of 20: with a height of 360
        // and three lines the baselines are 160, 180 and 200. The subtraction is on an unsigned
        // size and relies on the check for an empty placeholder above.
        const double first = h / 2.0 - 10.0 * static_cast<double>(scene.placeholder.size() - 1);
        for (std::size_t i = 0; i < scene.placeholder.size(); ++i)
            text_element(svg, w / 2.0, first + 20.0 * static_cast<double>(i), "middle", detail::ink, i == 0 ? 18 : 13,
                         scene.placeholder[i]);
    }
    for (const std::int32_t v : scene.dots) {
        const detail::ScreenPoint& p = scene.points[static_cast<std::size_t>(v)];
        svg += "<circle cx=\"";
        append_tenths(svg, p.x);
        svg += "\" cy=\"";
        append_tenths(svg, p.y);
        svg += "\" r=\"2\" fill=\"" + hex(detail::ink) + "\"/>\n";
    }
    if (scene.has_mark) {
        svg += "<circle cx=\"";
        append_tenths(svg, scene.mark_x);
        svg += "\" cy=\"";
        append_tenths(svg, scene.mark_y);
        svg += "\" r=\"";
        append_tenths(svg, detail::ring_radius);
        svg += "\" fill=\"none\" stroke=\"" + hex(detail::alarm) + "\" stroke-width=\"2.5\"/>\n";
    }
    if (!scene.badge.empty()) {
        // The box reaches 4 pixels beyond the margin on both sides, hence the 8 added to the
        // width. The text's baseline at margin + 11 lies 15 below the top of the 22 pixel box.
        svg += "<rect x=\"" + std::to_string(detail::margin - 4) + "\" y=\"" + std::to_string(detail::margin - 4) +
               "\" width=\"" + std::to_string(w - 2 * detail::margin + 8) + "\" height=\"22\" rx=\"4\" fill=\"" +
               hex(detail::alarm) + "\"/>\n";
        text_element(svg, detail::margin, detail::margin + 11, "start", {255, 255, 255}, 13, scene.badge);
    }
    if (scene.bar_pixels > 0) {
        const double y = h - detail::margin - 4.0;
        // One open path draws the bar with its end ticks: down 5 to y, across by bar_pixels, and
        // up 5 again.
        svg += "<path fill=\"none\" stroke=\"" + hex(detail::ink) + "\" stroke-width=\"2\" d=\"M" +
               std::to_string(detail::margin) + " ";
        append_tenths(svg, y - 5);
        svg += "V";
        append_tenths(svg, y);
        svg += "H";
        append_tenths(svg, detail::margin + scene.bar_pixels);
        svg += "V";
        append_tenths(svg, y - 5);
        svg += "\"/>\n";
        text_element(svg, detail::margin, y - 9, "start", detail::ink, 12, scene.bar_text);
    }
    for (std::size_t i = 0; i < scene.notes.size(); ++i) {
        // Notes stack upwards from the bottom margin, the last one lowest: of three, the baselines
        // are 28, 14 and 0 pixels above it.
        const double y = h - detail::margin - 14.0 * static_cast<double>(scene.notes.size() - 1 - i);
        // The warning colour goes by position, not by wording: whatever stands second takes it
        // when there are untextured faces, so the order in which the scene lists its notes
        // matters.
        text_element(svg, w - detail::margin, y, "end",
                     i == 1 && scene.counts.untextured > 0 ? detail::warning : detail::ink, 12, scene.notes[i]);
    }
}

}  // namespace

bool parse_view(std::string_view name, View& view) {
    // The alias is swapped for the first row's name and then found by the ordinary search, so
    // reordering the table changes the default here too.
    if (name == "default") name = views[0].name;
    for (const ViewRow& row : views) {
        if (name == row.name) {
            view = row.view;
            return true;
        }
    }
    return false;
}

// Indexes the table by the enumerator's value, which holds because the header asserts that the
// rows follow the order of View. A value cast from outside the enumeration would read past the
// table.
const char* view_name(View view) { return views[static_cast<std::size_t>(view)].name; }

std::string view_names_list() {
    std::string list;
    for (std::size_t i = 0; i < view_count; ++i)
        list += std::string(i == 0 ? "" : i + 1 == view_count ? " or " : ", ") + views[i].name;
    return list;
}

// A `faces_from` that is negative or past the object list leaves `textured` unset, which is not
// the same as false: unset lets the model's own texture values decide.
Hints hints_from(const report::FileReport& report) {
    Hints hints;
    if (report.faces_from >= 0 && static_cast<std::size_t>(report.faces_from) < report.objects.size())
        hints.textured = report.objects[static_cast<std::size_t>(report.faces_from)].taken[3] > 0;
    return hints;
}

PictureCounts count_faces(const model::MeshModel& model, const PictureOptions& options) {
    return detail::build_scene(model, options, false).counts;
}

PagePicture png_page_picture(const model::MeshModel& model, const PictureOptions& options) {
    const Scene scene = detail::build_scene(model, options, false);
    PagePicture picture;
    picture.counts = scene.counts;
    picture.png = detail::encode_page_png(scene);
    return picture;
}

std::string png_data_uri(std::string_view png) {
    std::string out = "data:image/png;base64,";
    // Base64 turns each started group of three bytes into four characters: 10 bytes make 4 groups,
    // so 16 characters after the prefix.
    out.reserve(out.size() + (png.size() + 2) / 3 * 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    for (std::size_t i = 0; i < png.size(); i += 3) {
        char group[4];
        // The last group may hold only one or two bytes, and the count passed keeps the read
        // inside `png`. Four characters are appended even then.
        text::base64_group(bytes + i, std::min<std::size_t>(3, png.size() - i), group);
        out.append(group, 4);
    }
    return out;
}

std::string svg_picture(const model::MeshModel& model, const PictureOptions& options, PictureCounts* counts) {
    const Scene scene = detail::build_scene(model, options, true);
    if (counts != nullptr) *counts = scene.counts;
    const std::string w = std::to_string(scene.width), h = std::to_string(scene.height);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                      "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    if (scene.counts.raster_svg) {
        // Too many faces for paths of a bounded size: the raster picture, overlays included.
        svg += "<image width=\"" + w + "\" height=\"" + h + "\" href=\"" + png_data_uri(detail::encode_png(scene)) +
               "\"/>\n";
    } else {
        svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + hex(detail::background) + "\"/>\n";
        vector_faces(svg, scene);
        overlays(svg, scene);
    }
    svg += "</svg>\n";
    return svg;
}

std::string png_picture(const model::MeshModel& model, const PictureOptions& options, PictureCounts* counts) {
    const Scene scene = detail::build_scene(model, options, false);
    // The counts are set before encoding, so the caller has them even when the returned string is
    // empty.
    if (counts != nullptr) *counts = scene.counts;
    return detail::encode_png(scene);
}

}  // namespace facetor::pictures

// SPDX-License-Identifier: MIT
// PLY of a whole asset: one mesh, every object's in world space
// (world_mesh.hpp: each node's world matrix, the inverse transpose for the
// normals, the file's winding kept), Z up unless told `y`.
// Binary little-endian unless options.ascii.
//
// One vertex per written vertex of each mesh, with properties
//   x y z                 the position
//   nx ny nz              the unit normal, where a mesh has normals
//   s t                   the first texture channel, where a mesh has one
//   red green blue        uchar, the colour (0 to 1 rounded to 0 to 255),
//                         where a mesh has colours
// then the faces as lists of three indices.  PLY has one list of vertices
// for the whole file, so a property that one mesh has and another lacks is
// given to the others with a neutral value: normals (0, 0, 0), texture
// (0, 0) as facetor's SMF gives a face without one, colour white (255, 255,
// 255, which leaves a texture or material as it is).  PLY holds no
// materials, textures or names: those are the scene's that only glTF and
// OBJ carry, and writing PLY is asking for the geometry; so their absence
// is no warning.  A second texture channel is: it is geometry data left out.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "formats/world_mesh.hpp"
#include "formats/writers.hpp"
#include "text/number_format.hpp"

namespace facetor::formats::detail {

SceneResult write_ply_scene(const asset::Asset& asset, const char* path, const SceneOptions& options) {
    SceneResult result;
    const bool y_up = turns_to_y_up(options.up, false);
    const std::vector<int> nodes = written_nodes(asset);
    bool normals = false, textured = false, coloured = false;
    std::uint64_t vertices = 0, triangles = 0;
    std::int64_t extra_channels = 0;
    for (const int n : nodes) {
        const asset::Mesh& mesh = asset.meshes[static_cast<std::size_t>(asset.nodes[static_cast<std::size_t>(n)].mesh)];
        const std::size_t count = mesh.point.size();
        normals = normals || (count > 0 && mesh.normals.size() == count);
        textured = textured || (!mesh.texcoords.empty() && mesh.texcoords[0].size() == count);
        coloured = coloured || (count > 0 && mesh.colours.size() == count);
        if (mesh.texcoords.size() > 1) extra_channels += static_cast<std::int64_t>(mesh.texcoords.size() - 1);
        vertices += count;
        for (const asset::Primitive& p : mesh.primitives) triangles += p.indices.size() / 3;
    }

    std::string head = "ply\n";
    head += options.ascii ? "format ascii 1.0\n" : "format binary_little_endian 1.0\n";
    head += "comment facetor-export: the scene in world space, ";
    head += y_up ? "Y up\n" : "Z up\n";
    head += "element vertex " + std::to_string(vertices) + "\n";
    head += "property float x\nproperty float y\nproperty float z\n";
    if (normals) head += "property float nx\nproperty float ny\nproperty float nz\n";
    if (textured) head += "property float s\nproperty float t\n";
    if (coloured) head += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    head += "element face " + std::to_string(triangles) + "\n";
    head += "property list uchar int vertex_indices\nend_header\n";

    io::OutputFile file;
    if (const io::Cause c = file.open(path); c != io::no_cause) {
        result.error = std::string(path) + ": cannot write it: " + io::describe(c).c_str();
        return result;
    }
    const std::uint64_t per_vertex = options.ascii ? 160 : 35, per_face = options.ascii ? 40 : 13;
    file.expect(head.size() + per_vertex * vertices + per_face * triangles);
    io::ByteSink& sink = file.sink();
    sink.write(head);
    char line[512];
    for (const int n : nodes) {
        const asset::Node& node = asset.nodes[static_cast<std::size_t>(n)];
        const asset::Mesh& mesh = asset.meshes[static_cast<std::size_t>(node.mesh)];
        const Placement place(node, y_up);
        const std::size_t count = mesh.point.size();
        const bool has_normals = mesh.normals.size() == count;
        const bool has_texture = !mesh.texcoords.empty() && mesh.texcoords[0].size() == count;
        const bool has_colours = mesh.colours.size() == count;
        for (std::size_t i = 0; i < count; ++i) {
            const Position p = place.point(mesh.points[mesh.point[i]]);
            const Position d = has_normals ? place.normal(mesh.normals[i]) : Position{0, 0, 0};
            const asset::TexCoord t = has_texture ? mesh.texcoords[0][i] : asset::TexCoord{};
            float values[8] = {p.x, p.y, p.z};
            std::size_t k = 3;
            if (normals) {
                values[k++] = d.x;
                values[k++] = d.y;
                values[k++] = d.z;
            }
            if (textured) {
                values[k++] = t.u;
                values[k++] = t.v;
            }
            char* q = line;
            for (std::size_t j = 0; j < k; ++j) {
                if (options.ascii) {
                    if (j > 0) *q++ = ' ';
                    q = put_float(q, values[j]);
                } else {
                    q = put_f32le(q, values[j]);
                }
            }
            if (coloured) {
                const asset::Colour c = has_colours ? mesh.colours[i] : asset::Colour{1, 1, 1};
                for (const float v : {c.r, c.g, c.b}) {
                    const std::uint8_t b = colour_byte(v);
                    if (options.ascii) {
                        *q++ = ' ';
                        q = text::format_int(q, b);
                    } else {
                        *q++ = static_cast<char>(b);
                    }
                }
            }
            if (options.ascii) *q++ = '\n';
            sink.print(std::string_view(line, static_cast<std::size_t>(q - line)));
        }
    }
    std::uint64_t base = 0;
    for (const int n : nodes) {
        const asset::Node& node = asset.nodes[static_cast<std::size_t>(n)];
        const asset::Mesh& mesh = asset.meshes[static_cast<std::size_t>(node.mesh)];
        const Placement place(node, y_up);
        for (const asset::Primitive& prim : mesh.primitives)
            for (std::size_t i = 0; i + 2 < prim.indices.size(); i += 3) {
                const std::uint32_t c[3] = {prim.indices[i], prim.indices[i + 1], prim.indices[i + 2]};
                char* q = line;
                if (options.ascii) {
                    *q++ = '3';
                    for (const std::uint32_t k : c) {
                        *q++ = ' ';
                        q = std::to_chars(q, q + 20, base + k).ptr;
                    }
                    *q++ = '\n';
                } else {
                    *q++ = 3;
                    for (const std::uint32_t k : c) q = put_u32le(q, static_cast<std::uint32_t>(base + k));
                }
                sink.print(std::string_view(line, static_cast<std::size_t>(q - line)));
            }
        base += mesh.point.size();
        ++result.nodes;
        ++result.meshes;
    }
    if (const io::Cause c = file.commit(); c != io::no_cause) {
        result.error = std::string(path) + ": cannot write it: " + io::describe(c).c_str();
        return result;
    }
    result.vertices = static_cast<std::int64_t>(vertices);
    result.triangles = static_cast<std::int64_t>(triangles);
    if (extra_channels > 0)
        result.warnings.push_back("PLY holds one set of texture coordinates: " + std::to_string(extra_channels) +
                                  " mapping channel" + (extra_channels == 1 ? "" : "s") + " beyond the first left out");
    result.verdict = result.warnings.empty() ? report::Verdict::complete : report::Verdict::lost;
    return result;
}

}  // namespace facetor::formats::detail

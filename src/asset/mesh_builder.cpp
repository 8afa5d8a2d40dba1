// SPDX-License-Identifier: MIT
// One geometry node's mesh: the file's vertices taken into the node's space,
// the faces that can be carried, their normals, and one written vertex per
// distinct corner (point, normal, texture values, colour), found by a hash
// of their bits as the export formats' CornerTable finds its corners.
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "asset/detail.hpp"
#include "report/verdict.hpp"

namespace facetor::asset::detail {
namespace {

template <class T>
const T* by_number(const std::vector<T>& list, std::int32_t number) {
    // Most lists give every number once, in order: the entry is at its number.
    if (number >= 0 && static_cast<std::size_t>(number) < list.size() &&
        list[static_cast<std::size_t>(number)].number == number)
        return &list[static_cast<std::size_t>(number)];
    const auto it =
        std::lower_bound(list.begin(), list.end(), number, [](const T& e, std::int32_t n) { return e.number < n; });
    return it != list.end() && it->number == number ? &*it : nullptr;
}

bool finite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The written vertices of one mesh.  Each is found by its point first:
// a point has few written vertices (one per normal, texture seam or colour
// it has), chained, and the faces name nearby points, so the walk stays in
// the cache.  A point with many (a hub, or a hostile file's single point
// under every corner) is looked up by a hash of all the values instead,
// which every vertex is entered in too, so that no walk grows with the
// file.  Either way a vertex is found by the exact bits of its values, so
// the written vertices and their order are the same.
class CornerTable {
public:
    CornerTable(Mesh& mesh, std::size_t points, std::size_t channels, bool colours)
        : mesh_(mesh), channels_(channels), colours_(colours) {
        std::size_t buckets = 1024;
        while (buckets < points) buckets *= 2;
        bucket_.assign(buckets, -1);
        first_of_point_.assign(points, -1);
        on_point_.assign(points, 0);
        mesh_.texcoords.assign(channels, {});
        // Most corners share their point's written vertex: as many as the
        // points, to begin with.
        next_.reserve(points);
        next_on_point_.reserve(points);
        mesh_.point.reserve(points);
        mesh_.normals.reserve(points);
        for (std::vector<TexCoord>& t : mesh_.texcoords) t.reserve(points);
        if (colours_) mesh_.colours.reserve(points);
    }

    std::uint32_t find_or_add(std::uint32_t point, const scene::Vec3& n, const TexCoord* uv, const Colour& c) {
        std::uint64_t h = point * 0x9E3779B97F4A7C15ull;
        const auto mix = [&](float f) { h = (h ^ bits(f)) * 0x100000001B3ull; };
        mix(n.x), mix(n.y), mix(n.z);
        for (std::size_t k = 0; k < channels_; ++k) mix(uv[k].u), mix(uv[k].v);
        if (colours_) mix(c.r), mix(c.g), mix(c.b);
        h ^= h >> 29;
        std::int32_t& head = bucket_[h & (bucket_.size() - 1)];
        if (on_point_[point] < hub) {
            for (std::int32_t v = first_of_point_[point]; v >= 0; v = next_on_point_[static_cast<std::size_t>(v)])
                if (matches(static_cast<std::size_t>(v), point, n, uv, c)) return static_cast<std::uint32_t>(v);
        } else {
            for (std::int32_t v = head; v >= 0; v = next_[static_cast<std::size_t>(v)])
                if (matches(static_cast<std::size_t>(v), point, n, uv, c)) return static_cast<std::uint32_t>(v);
        }
        const auto added = static_cast<std::int32_t>(mesh_.point.size());
        mesh_.point.push_back(point);
        mesh_.normals.push_back(n);
        for (std::size_t k = 0; k < channels_; ++k) mesh_.texcoords[k].push_back(uv[k]);
        if (colours_) mesh_.colours.push_back(c);
        next_.push_back(head);
        head = added;
        next_on_point_.push_back(first_of_point_[point]);
        first_of_point_[point] = added;
        if (on_point_[point] < hub) ++on_point_[point];
        return static_cast<std::uint32_t>(added);
    }

private:
    // More written vertices than this on one point: looked up by hash.
    static constexpr std::uint8_t hub = 16;
    bool matches(std::size_t i, std::uint32_t point, const scene::Vec3& n, const TexCoord* uv, const Colour& c) const {
        if (mesh_.point[i] != point || !same(mesh_.normals[i], n)) return false;
        for (std::size_t k = 0; k < channels_; ++k)
            if (bits(mesh_.texcoords[k][i].u) != bits(uv[k].u) || bits(mesh_.texcoords[k][i].v) != bits(uv[k].v))
                return false;
        return !colours_ || same(mesh_.colours[i], c);
    }
    static bool same(const scene::Vec3& a, const scene::Vec3& b) {
        return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
    }
    static bool same(const Colour& a, const Colour& b) {
        return bits(a.r) == bits(b.r) && bits(a.g) == bits(b.g) && bits(a.b) == bits(b.b);
    }
    Mesh& mesh_;
    std::size_t channels_;
    bool colours_;
    std::vector<std::int32_t> bucket_, next_;
    std::vector<std::int32_t> first_of_point_, next_on_point_;
    std::vector<std::uint8_t> on_point_;  // written vertices per point, up to `hub`
};

// A face's entry in a list sorted by face number, walked beside the faces.
template <class T>
const T* advance(const std::vector<T>& list, std::size_t& at, std::int32_t face) {
    while (at < list.size() && list[at].number < face) ++at;
    return at < list.size() && list[at].number == face ? &list[at] : nullptr;
}

}  // namespace

void build_mesh(const scene::Node& node, const Matrix& world, MaterialTable& materials, Asset& asset, Mesh& mesh,
                scene::Mesh* taken) {
    const scene::Mesh& m = node.mesh;
    const std::optional<Matrix> to_node = inverse(world);  // the world matrix is invertible, or the identity
    const Matrix& back = to_node ? *to_node : identity;

    // The file's vertices in the node's space; those not finite (or not
    // finite once moved) are left out.
    std::vector<std::int32_t> point_of(m.vertices.size(), -1);
    mesh.points.reserve(m.vertices.size());
    std::int64_t bad_vertices = 0;
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        const ase::VertexEntry& v = m.vertices[i];
        const Vec3d p = transform_point(back, {v.x, v.y, v.z});
        const scene::Vec3 f{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
        if (!finite(v.x, v.y, v.z) || !finite(f.x, f.y, f.z)) {
            ++bad_vertices;
            continue;
        }
        point_of[i] = static_cast<std::int32_t>(mesh.points.size());
        mesh.points.push_back(f);
    }
    // A number within the count that no line gives is the origin, as facetor has it.
    std::unordered_map<std::int32_t, std::uint32_t> origin_points;
    const auto point = [&](std::int32_t number, std::uint32_t& out) {
        if (number < 0 || number >= m.vertex_count) return false;
        if (const ase::VertexEntry* v = by_number(m.vertices, number)) {
            const std::int32_t p = point_of[static_cast<std::size_t>(v - m.vertices.data())];
            if (p < 0) return false;
            out = static_cast<std::uint32_t>(p);
            return true;
        }
        const auto [it, added] = origin_points.emplace(number, static_cast<std::uint32_t>(mesh.points.size()));
        if (added) {
            const Vec3d p = transform_point(back, {0, 0, 0});
            mesh.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        }
        out = it->second;
        return true;
    };

    // The texture and colour lists that give faces.
    std::vector<const scene::MappingChannel*> channels;
    for (const scene::MappingChannel& c : m.channels)
        if (!c.faces.empty()) channels.push_back(&c);
    const bool textured = !m.texture_faces.empty();
    const std::size_t channel_count = (textured ? 1 : 0) + channels.size();
    const bool coloured = !m.colour_faces.empty();

    // The faces kept, with their corners' values.
    std::vector<FaceCorners> kept;
    kept.reserve(m.faces.size());
    std::vector<TexCoord> uv;  // channel_count * 3 per kept face
    std::vector<Colour> colour;
    uv.reserve(kept.capacity() * channel_count * 3);
    if (coloured) colour.reserve(kept.capacity() * 3);
    std::size_t at_texture = 0, at_colour = 0;
    std::vector<std::size_t> at_channel(channels.size(), 0);
    std::int64_t dropped = 0;
    std::int32_t first_dropped = -1;
    for (std::size_t fi = 0; fi < m.faces.size(); ++fi) {
        const scene::Face& f = m.faces[fi];
        FaceCorners c;
        c.face = static_cast<std::int32_t>(fi);
        bool ok = point(f.corners.a, c.point[0]) && point(f.corners.b, c.point[1]) && point(f.corners.c, c.point[2]);
        const std::size_t uv_mark = uv.size(), colour_mark = colour.size();
        // Per corner, its value in each channel (the layout find_or_add reads).
        uv.resize(uv_mark + 3 * channel_count);
        TexCoord* face_uv = uv.data() + uv_mark;
        std::size_t ch = 0;
        if (textured) {
            const scene::TexturedFace* t = advance(m.texture_faces, at_texture, f.corners.number);
            for (std::size_t k = 0; k < 3; ++k) {
                const TexCoord v = t != nullptr ? TexCoord{t->corner[k].s, t->corner[k].t} : TexCoord{};
                ok = ok && std::isfinite(v.u) && std::isfinite(v.v);
                face_uv[k * channel_count + ch] = v;
            }
            ++ch;
        }
        for (std::size_t extra = 0; extra < channels.size(); ++extra, ++ch) {
            const scene::CornerFace* t = advance(channels[extra]->faces, at_channel[extra], f.corners.number);
            for (std::size_t k = 0; k < 3; ++k) {
                TexCoord v;
                if (t != nullptr)
                    if (const scene::TextureVertex* e = by_number(channels[extra]->vertices, t->corner[k]))
                        v = {e->u, e->v};
                ok = ok && std::isfinite(v.u) && std::isfinite(v.v);
                face_uv[k * channel_count + ch] = v;
            }
        }
        if (coloured) {
            const scene::CornerFace* t = advance(m.colour_faces, at_colour, f.corners.number);
            for (std::size_t k = 0; k < 3; ++k) {
                Colour v;
                if (t != nullptr)
                    if (const scene::ColourVertex* e = by_number(m.colour_vertices, t->corner[k]))
                        v = {e->r, e->g, e->b};
                ok = ok && finite(v.r, v.g, v.b);
                colour.push_back(v);
            }
        }
        if (!ok) {
            uv.resize(uv_mark);
            colour.resize(colour_mark);
            if (first_dropped < 0) first_dropped = f.corners.number;
            ++dropped;
            continue;
        }
        kept.push_back(c);
    }
    if (taken != nullptr) {
        std::vector<scene::TexturedFace>().swap(taken->texture_faces);
        std::vector<scene::CornerFace>().swap(taken->colour_faces);
        for (scene::MappingChannel& c : taken->channels) std::vector<scene::CornerFace>().swap(c.faces);
    }
    asset.dropped_vertices += bad_vertices;
    asset.dropped_faces += dropped;
    if (bad_vertices > 0)
        asset.warnings.push_back({node.line,
                                  "\"" + node.name + "\": left out " +
                                      report::counted(bad_vertices, "vertex", "vertices") +
                                      ", a coordinate not finite (or not once in the node's space)",
                                  true});
    if (dropped > 0)
        asset.warnings.push_back({node.line,
                                  "\"" + node.name + "\": left out " + report::counted(dropped, "face", "faces") +
                                      ", a corner outside its vertices or a value not finite (the first is face " +
                                      std::to_string(first_dropped) + ")",
                                  true});

    const NormalsResult normals = make_normals(m, kept, mesh.points, world);
    mesh.normal_source = normals.source;
    mesh.normals_from_world = normals.source == Mesh::NormalSource::file && !normals.node_space;
    if (normals.replaced > 0)
        asset.warnings.push_back({node.line,
                                  "\"" + node.name +
                                      "\": " + report::counted(normals.replaced, "vertex normal", "vertex normals") +
                                      " not finite or of no length, made from the faces instead",
                                  false});

    // One primitive per material, in the order of first use.
    const int ref = node.material_ref;
    std::unordered_map<std::int32_t, std::size_t> primitive_of;  // by submaterial (-1 for none)
    const std::size_t submaterials = materials.submaterials(ref);
    if (ref >= 0 && !materials.valid(ref))
        asset.warnings.push_back({node.material_ref_line,
                                  "the *MATERIAL_REF " + std::to_string(ref) + " of \"" + node.name +
                                      "\" names no material of the *MATERIAL_LIST: its faces have none",
                                  true});

    CornerTable table(mesh, mesh.points.size(), channel_count, coloured);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const scene::Face& f = m.faces[static_cast<std::size_t>(kept[k].face)];
        std::int32_t sub = -1;
        if (submaterials > 0) {
            const auto n = static_cast<std::int64_t>(submaterials);
            sub = static_cast<std::int32_t>(((f.material_id % n) + n) % n);
        }
        auto [it, added] = primitive_of.emplace(sub, mesh.primitives.size());
        if (added) {
            Primitive& p = mesh.primitives.emplace_back();
            p.material = materials.find_or_add(ref, sub);
            // Without submaterials one primitive takes every face.
            if (submaterials == 0) p.indices.reserve(3 * kept.size());
        }
        Primitive& p = mesh.primitives[it->second];
        for (int c = 0; c < 3; ++c) {
            const std::size_t corner = 3 * k + static_cast<std::size_t>(c);
            const TexCoord* values = channel_count > 0 ? &uv[corner * channel_count] : nullptr;
            p.indices.push_back(table.find_or_add(kept[k].point[c], normals.corner[corner], values,
                                                  coloured ? colour[corner] : Colour{}));
        }
    }
}

}  // namespace facetor::asset::detail

// SPDX-License-Identifier: MIT
// glTF 2.0 of a whole asset (asset/asset.hpp): a node per asset node, a
// mesh per asset mesh that has a triangle, a material per asset material a
// written primitive uses, an image per texture file found.
//
// The buffer, one for the file, holds per mesh its POSITION, NORMAL, each
// TEXCOORD_n and COLOR_0 (VEC3 float, VEC2 float, VEC3 float), then per
// primitive its indices (unsigned short where the mesh has at most 65535
// vertices, unsigned int else), each in a view of its own starting on a
// multiple of 4; in a GLB the images follow it, a view each.  A .gltf
// carries the buffer as a data URI (as the mesh writer does) and names
// each image by a relative URI, the file written beside it.  Nothing of
// the buffer is held in memory: the JSON is made from its layout, and the
// bytes are written straight to the file.
//
// Y up (the default): (x, y, z) becomes (x, z, -y) in every position and
// normal, and each node's matrix M becomes C M C^-1 with C that turn, so
// that the whole scene is turned and no node is added.
//
// Mirrored nodes: the asset keeps the file's winding, counter-clockwise
// seen from the front in world space, so in a mirrored node's own space the
// faces wind clockwise.  glTF takes counter-clockwise in the node's space
// as the front whatever the transform (for a world matrix of negative
// determinant it flips the front face, so that the mirror keeps it), so
// the corners of a mirrored node's triangles are written B, A, C.  Without
// the swap every such face is drawn from behind: the normals (right in
// node space, carried by the inverse transpose) point away from the front
// glTF draws, on every mirrored mesh of the corpus.
//
// Materials: baseColorFactor the diffuse colour as written (no sRGB
// conversion; with a texture, see material_json), alpha 1 - transparency
// (alphaMode BLEND below 1);
// metallicFactor 0; roughnessFactor 1 - shine, shine taken to 0..1 (it is
// 3ds Max's glossiness); emissiveFactor the diffuse colour times the
// self-illumination; doubleSided from two-sided.  The diffuse map is the
// baseColorTexture (on TEXCOORD_0, where the mesh has texture coordinates;
// a mesh without them gets the material without its texture), with
// KHR_texture_transform where its offset, tiling or angle is not the
// identity: the file's map is taken as uv' = offset + R(angle) S(tiling) uv
// in its own v-up space, which glTF's flipped v turns into offset
// (u_offset - v_tiling sin a, 1 - v_offset - v_tiling cos a), scale
// (u_tiling, v_tiling) and rotation a.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "formats/gltf_motion.hpp"
#include "formats/mesh_view.hpp"
#include "formats/texture_image.hpp"
#include "formats/writers.hpp"
#include "io/platform.hpp"
#include "report/verdict.hpp"

namespace facetor::formats::detail {

namespace {

using Json = nlohmann::ordered_json;
using asset::Matrix;

constexpr int array_buffer = 34962, element_array_buffer = 34963;
constexpr int float_type = 5126, u16_type = 5123, u32_type = 5125;

// A float as JSON takes it: widened, so that a reader in doubles gets the
// float's exact value back (the shortest double text is written).
Json number(double v) { return Json(static_cast<double>(static_cast<float>(v))); }

// glTF wants UTF-8; old exporters wrote their code page.  A name that is
// not valid UTF-8 is taken as Latin-1, byte by byte.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t more = c < 0x80                ? 0
                                 : c >= 0xc2 && c < 0xe0 ? 1
                                 : c >= 0xe0 && c < 0xf0 ? 2
                                 : c >= 0xf0 && c < 0xf5 ? 3
                                                         : 9;
        if (more == 9 || i + more >= s.size()) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += more + 1;
    }
    return true;
}

std::string utf8(std::string_view s) {
    if (valid_utf8(s)) return std::string(s);
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// A file name as a relative URI: what is not unreserved is %-escaped.
std::string uri_of(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The folder part of a path, with its separator ("" for none).
std::string folder_of(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && !separator(path[end - 1])) --end;
    return std::string(path.substr(0, end));
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- Matrices -------------------------------------------------------------

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<std::size_t>(k * 4 + row)] * b[static_cast<std::size_t>(col * 4 + k)];
            r[static_cast<std::size_t>(col * 4 + row)] = s;
        }
    return r;
}

// (x, y, z) to (x, z, -y), and back.
constexpr Matrix to_y_up = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
constexpr Matrix from_y_up = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};

bool is_identity(const Matrix& m) {
    for (std::size_t i = 0; i < 16; ++i)
        if (static_cast<float>(m[i]) != static_cast<float>(asset::identity[i])) return false;
    return true;
}

struct Vec {
    float x, y, z;
};
Vec turned(const scene::Vec3& v, bool y_up) {
    if (y_up) return {v.x, v.z, -v.y};
    return {v.x, v.y, v.z};
}

// ---- The buffer's layout -------------------------------------------------

struct Piece {
    enum Kind { positions, normals, texcoords, colours, indices, image } kind;
    std::size_t mesh = 0;   // the asset's mesh (image: the image)
    std::size_t which = 0;  // the channel, the primitive
    std::uint64_t offset = 0, length = 0;
};

std::uint64_t padded(std::uint64_t n) { return (n + 3) / 4 * 4; }

struct WrittenImage {
    TextureImage image;
    std::string found;  // the file it was read from
    std::string uri;    // .gltf: the name of the file beside it
    bool write = true;  // .gltf: false when that file is the texture itself
};

class SceneWriter {
public:
    SceneWriter(const asset::Asset& asset, const char* path, const SceneOptions& options, bool binary)
        : asset_(asset), path_(path), options_(options), binary_(binary), y_up_(turns_to_y_up(options.up, true)) {}

    SceneResult write();

private:
    bool written_mesh(std::size_t m) const {
        for (const asset::Primitive& p : asset_.meshes[m].primitives)
            if (p.indices.size() >= 3) return true;
        return false;
    }
    bool wide_indices(std::size_t m) const { return asset_.meshes[m].point.size() > 65535; }
    void warn(std::string text) {
        result_.warnings.push_back(std::move(text));
        lost_ = true;
    }
    int image_of(const asset::Texture& texture);
    int material_of(int material, bool textured);
    Json material_json(const asset::Material& m, bool textured);
    void lay_out();
    Json document();
    void name_images();
    template <class Emit>
    void emit_buffer(Emit&& emit) const;

    const asset::Asset& asset_;
    const char* path_;
    const SceneOptions& options_;
    bool binary_, y_up_;
    bool lost_ = false;
    bool transform_used_ = false;
    SceneResult result_;

    std::vector<Piece> pieces_;
    std::uint64_t buffer_bytes_ = 0;
    std::vector<WrittenImage> images_;
    std::map<std::string, int> image_index_;  // by the file found; -1 when it could not be read
    std::map<std::pair<int, bool>, int> material_index_;
    Json materials_ = Json::array(), textures_ = Json::array();
    std::vector<int> mesh_index_;  // per asset mesh: its glTF mesh, -1 for none
    std::vector<bool> mirrored_;   // per asset mesh: its node mirrors (its triangles are written B, A, C)
    std::string image_folder_;     // .gltf: the path whose folder takes the images (the output, links followed)
};

int SceneWriter::image_of(const asset::Texture& texture) {
    if (const auto it = image_index_.find(texture.found); it != image_index_.end()) return it->second;
    WrittenImage w;
    std::string error;
    int index = -1;
    if (load_texture_image(texture.found, w.image, error)) {
        w.found = texture.found;
        index = static_cast<int>(images_.size());
        images_.push_back(std::move(w));
    } else {
        warn("texture " + texture.bitmap + " left out: " + error);
    }
    image_index_.emplace(texture.found, index);
    return index;
}

Json SceneWriter::material_json(const asset::Material& m, bool textured) {
    Json j;
    if (!m.name.empty()) j["name"] = utf8(m.name);
    const auto unit = [&](float v, const char* what) {
        if (std::isfinite(v) && v >= 0 && v <= 1) return v;
        warn("material " + m.name + ": its " + what + " is outside 0 to 1, and is written as the nearest of them");
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    };
    const float r = unit(m.diffuse.x, "diffuse colour"), g = unit(m.diffuse.y, "diffuse colour"),
                b = unit(m.diffuse.z, "diffuse colour");
    const float alpha = 1 - unit(m.transparency, "transparency");
    Json pbr;
    // A diffuse map of amount a shows a T + (1 - a) D in 3ds Max; glTF
    // multiplies the texture by the factor, so the factor is a + (1 - a) D:
    // right where the texture is white, the texture itself at amount 1 (the
    // diffuse colour, often Max's grey or absent, would darken it).
    const float amount = m.diffuse_map.amount;
    const float a = !textured ? 0.0f : std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 1.0f;
    const auto factor = [a](float d) { return a + (1 - a) * d; };
    pbr["baseColorFactor"] = {number(factor(r)), number(factor(g)), number(factor(b)), number(alpha)};
    if (textured) {
        const asset::Texture& t = m.diffuse_map;
        Json info;
        info["index"] = textures_.size();
        Json transform = Json::object();
        if (t.u_tiling != 1 || t.v_tiling != 1) transform["scale"] = {number(t.u_tiling), number(t.v_tiling)};
        if (t.angle != 0) transform["rotation"] = number(t.angle);
        const double s = std::sin(static_cast<double>(t.angle)), c = std::cos(static_cast<double>(t.angle));
        const double ou = static_cast<double>(t.u_offset) - static_cast<double>(t.v_tiling) * s;
        const double ov = 1 - static_cast<double>(t.v_offset) - static_cast<double>(t.v_tiling) * c;
        if (static_cast<float>(ou) != 0 || static_cast<float>(ov) != 0) transform["offset"] = {number(ou), number(ov)};
        if (!transform.empty()) {
            info["extensions"]["KHR_texture_transform"] = transform;
            transform_used_ = true;
        }
        pbr["baseColorTexture"] = info;
    }
    pbr["metallicFactor"] = 0;
    // Shine is 3ds Max's glossiness, 0 to 1; other exporters write a Phong
    // exponent or nothing.  Roughness is a model of it, not the value: the
    // nearest of 0 and 1 serves, and nothing is lost that the file held.
    pbr["roughnessFactor"] = number(1 - (std::isfinite(m.shine) ? std::clamp(m.shine, 0.0f, 1.0f) : 0.0f));
    j["pbrMetallicRoughness"] = pbr;
    const float glow = unit(m.self_illumination, "self-illumination");
    if (glow > 0 && (r > 0 || g > 0 || b > 0))
        j["emissiveFactor"] = {number(r * glow), number(g * glow), number(b * glow)};
    if (alpha < 1) j["alphaMode"] = "BLEND";
    if (m.two_sided) j["doubleSided"] = true;
    return j;
}

// The glTF material of an asset material on a mesh with or without
// texture coordinates; -1 for none.  Made on first use, so that no
// material, texture or image is written that nothing uses.
int SceneWriter::material_of(int material, bool has_texcoords) {
    if (material < 0 || static_cast<std::size_t>(material) >= asset_.materials.size()) return -1;
    const asset::Material& m = asset_.materials[static_cast<std::size_t>(material)];
    bool textured = has_texcoords && m.has_diffuse_map && !m.diffuse_map.found.empty();
    int image = -1;
    if (textured) {
        image = image_of(m.diffuse_map);
        textured = image >= 0;
    }
    const auto key = std::make_pair(material, textured);
    if (const auto it = material_index_.find(key); it != material_index_.end()) return it->second;
    materials_.push_back(material_json(m, textured));
    if (textured) textures_.push_back({{"sampler", 0}, {"source", image}});
    const int index = static_cast<int>(materials_.size()) - 1;
    material_index_.emplace(key, index);
    return index;
}

void SceneWriter::lay_out() {
    const auto add = [&](Piece::Kind kind, std::size_t mesh, std::size_t which, std::uint64_t length) {
        pieces_.push_back({kind, mesh, which, buffer_bytes_, length});
        buffer_bytes_ += padded(length);
    };
    for (std::size_t m = 0; m < asset_.meshes.size(); ++m) {
        if (!written_mesh(m)) continue;
        const asset::Mesh& mesh = asset_.meshes[m];
        const std::uint64_t n = mesh.point.size();
        add(Piece::positions, m, 0, 12 * n);
        if (!mesh.normals.empty()) add(Piece::normals, m, 0, 12 * n);
        for (std::size_t c = 0; c < mesh.texcoords.size(); ++c) add(Piece::texcoords, m, c, 8 * n);
        if (!mesh.colours.empty()) add(Piece::colours, m, 0, 12 * n);
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            const std::size_t count = mesh.primitives[p].indices.size() / 3 * 3;
            if (count != 0) add(Piece::indices, m, p, (wide_indices(m) ? 4 : 2) * count);
        }
    }
}

Json SceneWriter::document() {
    Json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "facetor-export"}};
    doc["scene"] = 0;
    const std::size_t count = asset_.nodes.size();

    Json accessors = Json::array(), views = Json::array(), meshes = Json::array();
    mesh_index_.assign(asset_.meshes.size(), -1);
    std::size_t piece = 0;
    const auto view = [&](const Piece& p, int target) {
        Json v = {{"buffer", 0}, {"byteOffset", p.offset}, {"byteLength", p.length}};
        if (target != 0) v["target"] = target;
        views.push_back(v);
        return views.size() - 1;
    };
    const auto accessor = [&](const Piece& p, int target, int type, std::size_t n, const char* shape) {
        accessors.push_back({{"bufferView", view(p, target)}, {"componentType", type}, {"count", n}, {"type", shape}});
        return accessors.size() - 1;
    };
    for (std::size_t m = 0; m < asset_.meshes.size(); ++m) {
        if (!written_mesh(m)) continue;
        const asset::Mesh& mesh = asset_.meshes[m];
        const std::size_t n = mesh.point.size();
        Json attributes;
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        for (const std::uint32_t k : mesh.point) {
            const Vec v = turned(mesh.points[k], y_up_);
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        }
        attributes["POSITION"] = accessor(pieces_[piece++], array_buffer, float_type, n, "VEC3");
        accessors.back()["min"] = {number(lo.x), number(lo.y), number(lo.z)};
        accessors.back()["max"] = {number(hi.x), number(hi.y), number(hi.z)};
        if (!mesh.normals.empty())
            attributes["NORMAL"] = accessor(pieces_[piece++], array_buffer, float_type, n, "VEC3");
        for (std::size_t c = 0; c < mesh.texcoords.size(); ++c)
            attributes["TEXCOORD_" + std::to_string(c)] =
                accessor(pieces_[piece++], array_buffer, float_type, n, "VEC2");
        if (!mesh.colours.empty())
            attributes["COLOR_0"] = accessor(pieces_[piece++], array_buffer, float_type, n, "VEC3");
        Json primitives = Json::array();
        for (const asset::Primitive& p : mesh.primitives) {
            const std::size_t indices = p.indices.size() / 3 * 3;
            if (indices == 0) continue;
            Json j = {{"attributes", attributes}};
            j["indices"] = accessor(pieces_[piece++], element_array_buffer, wide_indices(m) ? u32_type : u16_type,
                                    indices, "SCALAR");
            const int material = material_of(p.material, !mesh.texcoords.empty());
            if (material >= 0) j["material"] = material;
            primitives.push_back(j);
            result_.triangles += static_cast<std::int64_t>(indices / 3);
        }
        mesh_index_[m] = static_cast<int>(meshes.size());
        Json jm = {{"primitives", primitives}};
        meshes.push_back(jm);
        result_.vertices += static_cast<std::int64_t>(n);
    }
    // The images' bytes follow the meshes' in a GLB.
    if (binary_) {
        for (std::size_t i = 0; i < images_.size(); ++i) {
            pieces_.push_back({Piece::image, i, 0, buffer_bytes_, images_[i].image.bytes.size()});
            buffer_bytes_ += padded(images_[i].image.bytes.size());
        }
    }

    // Nodes, with the children of each in the order of the asset.
    Json nodes = Json::array(), roots = Json::array();
    std::vector<std::vector<std::size_t>> children(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int parent = asset_.nodes[i].parent;
        if (parent >= 0 && static_cast<std::size_t>(parent) < count)
            children[static_cast<std::size_t>(parent)].push_back(i);
        else
            roots.push_back(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const asset::Node& node = asset_.nodes[i];
        Json j = Json::object();
        if (!node.name.empty()) j["name"] = utf8(node.name);
        if (!children[i].empty()) j["children"] = children[i];
        const Matrix local = y_up_ ? multiply(multiply(to_y_up, node.local), from_y_up) : node.local;
        if (!is_identity(local)) {
            Json matrix = Json::array();
            for (std::size_t k = 0; k < 16; ++k)
                matrix.push_back(k % 4 == 3 ? Json(k == 15 ? 1 : 0) : number(local[k]));
            j["matrix"] = matrix;
        }
        if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < mesh_index_.size() &&
            mesh_index_[static_cast<std::size_t>(node.mesh)] >= 0)
            j["mesh"] = mesh_index_[static_cast<std::size_t>(node.mesh)];
        nodes.push_back(j);
    }

    doc["scenes"] = Json::array({roots.empty() ? Json::object() : Json{{"nodes", roots}}});
    if (!nodes.empty()) doc["nodes"] = nodes;
    if (!meshes.empty()) doc["meshes"] = meshes;
    if (!materials_.empty()) doc["materials"] = materials_;
    if (!textures_.empty()) {
        doc["textures"] = textures_;
        Json images = Json::array();
        for (std::size_t i = 0; i < images_.size(); ++i) {
            const WrittenImage& w = images_[i];
            if (binary_) {
                Json v = {{"buffer", 0},
                          {"byteOffset", pieces_[pieces_.size() - images_.size() + i].offset},
                          {"byteLength", w.image.bytes.size()}};
                views.push_back(v);
                images.push_back({{"bufferView", views.size() - 1}, {"mimeType", w.image.mime_type}});
            } else {
                images.push_back({{"uri", w.uri}});
            }
        }
        doc["images"] = images;
        doc["samplers"] = Json::array({{{"wrapS", 10497}, {"wrapT", 10497}}});
    }
    if (!accessors.empty()) doc["accessors"] = accessors;
    if (!views.empty()) doc["bufferViews"] = views;
    if (buffer_bytes_ != 0) {
        Json b = {{"byteLength", buffer_bytes_}};
        if (!binary_) b["uri"] = "data:application/octet-stream;base64,";
        doc["buffers"] = Json::array({b});
    }
    if (transform_used_) doc["extensionsUsed"] = Json::array({"KHR_texture_transform"});
    result_.nodes = static_cast<std::int64_t>(count);
    result_.meshes = static_cast<std::int64_t>(meshes.size());
    result_.materials = static_cast<std::int64_t>(materials_.size());
    result_.textures = static_cast<std::int64_t>(images_.size());
    if (options_.motion != nullptr) buffer_bytes_ += add_motion(*options_.motion, count, y_up_, binary_, buffer_bytes_, doc);
    return doc;
}

// A .gltf's images get file names beside it: the name load_texture_image
// gives, made distinct (case aside) from each other's and the file's own,
// and never the input or a texture read (unless it is that very texture,
// which is then referred to as it is, not written).
void SceneWriter::name_images() {
    // Beside the file the output finally is (a link's target), as its
    // relative URIs mean; a .gltf written to a pipe or a device has no
    // folder, and carries its images as data URIs.
    io::FileInfo info;
    if (io::query_file(path_, info) == io::no_cause && info.kind == io::FileKind::device) {
        for (WrittenImage& w : images_) {
            w.write = false;
            w.uri = "data:" + w.image.mime_type + ";base64,";
            const auto* b = reinterpret_cast<const unsigned char*>(w.image.bytes.data());
            for (std::size_t i = 0; i < w.image.bytes.size(); i += 3) {
                char text[4];
                text::base64_group(b + i, std::min<std::size_t>(3, w.image.bytes.size() - i), text);
                w.uri.append(text, 4);
            }
        }
        return;
    }
    const std::string folder = folder_of(image_folder_);
    std::vector<std::string> taken = {lower(std::string_view(image_folder_).substr(folder.size()))};
    for (WrittenImage& w : images_) {
        const std::string& name = w.image.name;
        const std::size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        for (int k = 1;; ++k) {
            const std::string candidate = k == 1 ? name : stem + "-" + std::to_string(k) + extension;
            const std::string target = folder + candidate;
            if (std::find(taken.begin(), taken.end(), lower(candidate)) != taken.end()) continue;
            // The texture itself serves as it is where its bytes are the
            // image's (a PNG or JPEG beside the output); no other file read
            // or the input is ever written over.
            w.write = !report::same_file(target, w.found);
            bool clash = !options_.input.empty() && report::same_file(target, options_.input);
            for (const asset::Material& m : asset_.materials)
                clash = clash ||
                        (w.write && !m.diffuse_map.found.empty() && report::same_file(target, m.diffuse_map.found));
            if (clash) continue;
            taken.push_back(lower(candidate));
            w.uri = uri_of(candidate);
            w.image.name = candidate;
            break;
        }
    }
}

template <class Emit>
void SceneWriter::emit_buffer(Emit&& emit) const {
    std::array<char, 4096> piece;
    std::size_t used = 0;
    const auto room = [&](std::size_t n) {
        if (piece.size() - used < n) {
            emit(std::string_view(piece.data(), used));
            used = 0;
        }
        return piece.data() + used;
    };
    const auto vec3 = [&](float x, float y, float z) {
        char* p = room(12);
        p = put_f32le(p, x);
        p = put_f32le(p, y);
        put_f32le(p, z);
        used += 12;
    };
    const auto pad = [&](std::uint64_t length) {
        for (std::uint64_t k = length; k % 4 != 0; ++k) {
            *room(1) = 0;
            ++used;
        }
    };
    for (const Piece& p : pieces_) {
        if (p.kind == Piece::image) {
            const std::string& bytes = images_[p.mesh].image.bytes;
            emit(std::string_view(piece.data(), used));
            used = 0;
            emit(bytes);
            pad(p.length);
            continue;
        }
        const asset::Mesh& mesh = asset_.meshes[p.mesh];
        switch (p.kind) {
            case Piece::positions:
                for (const std::uint32_t k : mesh.point) {
                    const Vec v = turned(mesh.points[k], y_up_);
                    vec3(v.x, v.y, v.z);
                }
                break;
            case Piece::normals:
                for (const scene::Vec3& n : mesh.normals) {
                    const Vec v = turned(n, y_up_);
                    vec3(v.x, v.y, v.z);
                }
                break;
            case Piece::texcoords:
                for (const asset::TexCoord& t : mesh.texcoords[p.which]) {
                    char* q = room(8);
                    q = put_f32le(q, t.u);
                    put_f32le(q, 1.0f - t.v);
                    used += 8;
                }
                break;
            case Piece::colours:
                for (const asset::Colour& c : mesh.colours) vec3(c.r, c.g, c.b);
                break;
            case Piece::indices: {
                const std::vector<std::uint32_t>& indices = mesh.primitives[p.which].indices;
                const std::size_t count = indices.size() / 3 * 3;
                const bool wide = wide_indices(p.mesh);
                const bool swap = mirrored_[p.mesh];
                for (std::size_t i = 0; i < count; ++i) {
                    // B, A, C for a mirrored node: the corner 0 and 1 of each triangle trade places.
                    const std::size_t k = !swap ? i : i % 3 == 0 ? i + 1 : i % 3 == 1 ? i - 1 : i;
                    if (wide) {
                        put_u32le(room(4), indices[k]);
                        used += 4;
                    } else {
                        char* q = room(2);
                        q[0] = static_cast<char>(indices[k] & 0xff);
                        q[1] = static_cast<char>((indices[k] >> 8) & 0xff);
                        used += 2;
                    }
                }
                pad(p.length);
                break;
            }
            case Piece::image:
                break;
        }
    }
    emit(std::string_view(piece.data(), used));
    if (options_.motion != nullptr) emit_motion(*options_.motion, y_up_, [&emit](std::string_view bytes) { emit(bytes); });
}

SceneResult SceneWriter::write() {
    // Every index must name a vertex of its mesh: the asset promises it, and
    // a file that breaks it would be invalid, so it is checked once here.
    for (const asset::Mesh& mesh : asset_.meshes) {
        const std::size_t n = mesh.point.size();
        const bool lists_fit =
            (mesh.normals.empty() || mesh.normals.size() == n) && (mesh.colours.empty() || mesh.colours.size() == n) &&
            std::all_of(mesh.texcoords.begin(), mesh.texcoords.end(), [n](const auto& t) { return t.size() == n; }) &&
            std::all_of(mesh.point.begin(), mesh.point.end(), [&](std::uint32_t k) { return k < mesh.points.size(); });
        bool indices_fit = true;
        for (const asset::Primitive& p : mesh.primitives)
            for (const std::uint32_t i : p.indices) indices_fit = indices_fit && i < n;
        if (!lists_fit || !indices_fit) {
            result_.error = std::string(path_) +
                            ": cannot write it: a mesh of the asset is inconsistent (a list or an "
                            "index does not fit its vertices)";
            return result_;
        }
    }
    mirrored_.assign(asset_.meshes.size(), false);
    for (const asset::Node& node : asset_.nodes)
        if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < mirrored_.size())
            mirrored_[static_cast<std::size_t>(node.mesh)] = node.mirrored;
    lay_out();
    Json doc = document();
    if (!binary_) {
        io::Path resolved;
        image_folder_ = io::resolve_links(path_, resolved) == io::no_cause ? std::string(resolved.text, resolved.length)
                                                                           : std::string(path_);
        name_images();
        if (!images_.empty()) {
            Json& images = doc["images"];
            for (std::size_t i = 0; i < images_.size(); ++i) images[i]["uri"] = images_[i].uri;
        }
    }
    std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);

    Output out;
    std::uint64_t buffer = buffer_bytes_;
    if (binary_) {
        while (text.size() % 4 != 0) text += ' ';
        const std::uint64_t total = glb_length(text.size(), buffer);
        if (total == 0) {
            result_.error = std::string(path_) + ": cannot write it: the scene is too large for a GLB file (4 GiB)";
            return result_;
        }
        if (!out.open(path_, total, result_.error)) return result_;
        io::ByteSink& sink = out.sink();
        put_glb_start(sink, text, total);
        if (buffer != 0) {
            put_glb_buffer_header(sink, buffer);
            emit_buffer([&sink](std::string_view bytes) { sink.write(bytes); });
        }
    } else {
        // The images first, each whole or not at all; then the file that
        // names them.
        const std::string folder = folder_of(image_folder_);
        for (const WrittenImage& w : images_) {
            if (!w.write) continue;
            const std::string target = folder + w.image.name;
            Output image;
            if (!image.open(target.c_str(), w.image.bytes.size(), result_.error)) return result_;
            image.sink().write(w.image.bytes);
            if (!image.commit(result_.error)) return result_;
            result_.files.push_back(target);
        }
        // The buffer's data goes after its URI's prefix: a text no name
        // can hold, for a name's quotes are escaped.
        constexpr std::string_view prefix = "\"uri\":\"data:application/octet-stream;base64,";
        const std::size_t at = buffer == 0 ? std::string::npos : text.rfind(prefix);
        const std::size_t split = at == std::string::npos ? text.size() : at + prefix.size();
        if (!out.open(path_, text.size() + (buffer + 2) / 3 * 4, result_.error)) return result_;
        io::ByteSink& sink = out.sink();
        sink.write(std::string_view(text).substr(0, split));
        if (buffer != 0) {
            Base64Writer base64(sink);
            emit_buffer([&base64](std::string_view bytes) { base64.add(bytes); });
            base64.finish();
        }
        sink.write(std::string_view(text).substr(split));
    }
    if (!out.commit(result_.error)) return result_;
    result_.verdict = lost_ ? report::Verdict::lost : report::Verdict::complete;
    return result_;
}

}  // namespace

SceneResult write_gltf_scene(const asset::Asset& asset, const char* path, const SceneOptions& options, bool binary) {
    return SceneWriter(asset, path, options, binary).write();
}

}  // namespace facetor::formats::detail

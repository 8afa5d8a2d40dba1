// SPDX-License-Identifier: MIT
// _facetor: the library's conversion, check and mesh for Python, under the
// package facetor/ (facetor/__init__.py), which turns what these return
// into the exceptions and objects the package documents.  Every call here
// reads with the GIL released, so that threads convert at once; arrays are
// the library's own, handed to numpy with a capsule that owns them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/convert.hpp"
#include "facetor/facetor.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "report/verdict.hpp"
#ifdef FACETOR_PYTHON_SCENE
#include "asset/asset.hpp"
#include "scene/scene.hpp"
#endif
#ifdef FACETOR_PYTHON_CONTENTS
#include "contents/contents.hpp"
#endif

namespace py = pybind11;
using namespace facetor;

namespace {

// How a call ended, for facetor/__init__.py to raise from: the numbers
// match its _READ, _MEMORY, _WRITE, _FORMAT.
enum class Failure { none = 0, unreadable = 1, out_of_memory = 2, unwritten = 3, not_ase = 4 };

using End = convert::End;

// A log that fails from the start: the readers then do not even format it.
struct DiscardedLog {
    char block[io::ByteSink::min_capacity];
    io::ByteSink sink{-1, block, sizeof block};
    DiscardedLog() { sink.fail(); }
};

py::bytes as_bytes(const std::string& s) { return py::bytes(s.data(), s.size()); }

// facetor's conversion of `input` into `output`: (failure, status, log,
// errno).  The status and the log are facetor's bytes (the program's run
// is convert::write_loaded after its banner, as here); errno is the read's
// or the write's cause, 0 for none.
py::tuple convert_file(const std::string& input, const std::string& output) {
    std::string log_text;
    End end = End::converted;
    int cause = 0;
    {
        py::gil_scoped_release unlocked;
        const auto run = std::make_unique<Conversion>();
        char block[io::ByteSink::min_capacity];
        io::ByteSink log(io::string_writer(log_text), block, sizeof block);
        convert::log_banner(log);
        const LoadResult loaded = load_ase_file(*run, input.c_str(), log);
        if (loaded.status == LoadStatus::unreadable) cause = io::system_number(loaded.cause);
        Cause write_cause = no_cause;
        const convert::ModelWriter write = [&](Conversion& r, const char* out, io::ByteSink& l) {
            write_cause = write_smf_file(r, out, l);
            return write_cause == no_cause;
        };
        end = convert::write_loaded(*run, loaded, input.c_str(), output.c_str(), log, write);
        if (end == End::unwritten) cause = io::system_number(write_cause);
        // A string that cannot grow is out of memory; the log is then short.
        if (log.flush() != no_cause) throw std::bad_alloc();
    }
    Failure failure = Failure::none;
    if (end == End::unreadable) failure = Failure::unreadable;
    if (end == End::unwritten) failure = Failure::unwritten;
    const int status = end == End::converted ? 0 : -1;
    return py::make_tuple(static_cast<int>(failure), status, as_bytes(log_text), cause);
}

// facetor-check's JSON document of one file, as `facetor-check --json
// [--textures DIR]... FILE` writes it: its report and, where the build has
// the contents (src/contents/), what the file holds beside it.
py::bytes check_file(const std::string& path, const std::vector<std::string>& texture_folders) {
    std::string json = report::json_begin;
    {
        py::gil_scoped_release unlocked;
        const auto to_json = [&](std::string_view piece) { json += piece; };
#ifdef FACETOR_PYTHON_CONTENTS
        const contents::CheckedFile checked = contents::check_file(path.c_str(), texture_folders);
        report::write_json_file(checked.report, true, to_json, contents::json_member(checked.report, checked.contents));
#else
        static_cast<void>(texture_folders);
        report::write_json_file(report::check_ase_file(path.c_str()), true, to_json);
#endif
        json += report::json_end(true);
    }
    return as_bytes(json);
}

// The library's arrays of one mesh, owned by the capsule that every numpy
// array over them holds.
struct OwnedMesh {
    MeshModel model;
};

// facetor's mesh of `path`: (failure, errno or count text, vertices,
// corners, texture, edge flags, report JSON).  The face array is one block
// of MeshFace records; the three face arrays are strided views into it.
py::tuple load_mesh_file(const std::string& path) {
    auto owned = std::make_unique<OwnedMesh>();
    LoadResult loaded;
    std::string json;
    bool not_ase = false;
    {
        py::gil_scoped_release unlocked;
        const auto run = std::make_unique<Conversion>();
        DiscardedLog log;
        const report::FileReport r = report::check_and_load(*run, path.c_str(), log.sink, loaded);
        not_ase = report::not_ase_text(r) != nullptr;
        json = report::as_json({r});
        owned->model = std::move(run->model);
        run->reset();
    }
    if (loaded.status == LoadStatus::unreadable)
        return py::make_tuple(static_cast<int>(Failure::unreadable), io::system_number(loaded.cause), py::none(),
                              py::none(), py::none(), py::none(), as_bytes(json));
    if (loaded.status == LoadStatus::out_of_memory)
        return py::make_tuple(static_cast<int>(Failure::out_of_memory), std::string(loaded.unallocated_count.view()),
                              py::none(), py::none(), py::none(), py::none(), as_bytes(json));
    const MeshModel& m = owned->model;
    const auto nv = static_cast<py::ssize_t>(m.NumVerts);
    const auto nf = static_cast<py::ssize_t>(m.NumFaces);
    const MeshVertex* verts = m.Verts.get();
    const MeshFace* faces = m.Faces.get();
    // A mesh without vertices or faces has null arrays: numpy wants an
    // address all the same.
    static const MeshFace no_face{};
    static const MeshVertex no_vertex{};
    if (verts == nullptr) verts = &no_vertex;
    if (faces == nullptr) faces = &no_face;
    py::capsule keeper(owned.release(), [](void* p) { delete static_cast<OwnedMesh*>(p); });
    static_assert(sizeof(MeshVertex) == 3 * sizeof(float), "a vertex is three floats, as numpy sees it");
    constexpr auto face_size = static_cast<py::ssize_t>(sizeof(MeshFace));
    constexpr auto f4 = static_cast<py::ssize_t>(sizeof(float));
    py::array_t<float> vertices({nv, py::ssize_t{3}}, {3 * f4, f4}, &verts->X, keeper);
    py::array_t<std::int32_t> corners({nf, py::ssize_t{3}}, {face_size, f4}, &faces->Pt1, keeper);
    py::array_t<float> texture({nf, py::ssize_t{3}, py::ssize_t{2}}, {face_size, 2 * f4, f4}, &faces->S1, keeper);
    py::array_t<std::int32_t> edges({nf, py::ssize_t{3}}, {face_size, f4}, &faces->N1, keeper);
    // Read-only: they are facetor's mesh, shared by the four views.
    for (const py::array& a : {py::array(vertices), py::array(corners), py::array(texture), py::array(edges)})
        a.attr("setflags")(py::arg("write") = false);
    return py::make_tuple(static_cast<int>(not_ase ? Failure::not_ase : Failure::none), 0, vertices, corners, texture,
                          edges, as_bytes(json));
}


#ifdef FACETOR_PYTHON_SCENE
// One loaded scene and the arrays made from it, owned by the capsule that
// every numpy array over them holds: the asset's own vectors are handed
// over as they are; per mesh, the written vertices' positions (the file's
// vertex of each) and the triangles of all primitives with their
// material are made once here.
struct OwnedScene {
    asset::Asset asset;
    struct Made {
        std::vector<scene::Vec3> positions;
        std::vector<std::uint32_t> faces;   // three per triangle
        std::vector<std::int32_t> material;  // per triangle
    };
    std::vector<Made> made;
};

template <class T>
py::array view(const T* data, std::vector<py::ssize_t> shape, const py::capsule& keeper) {
    static const T none{};
    py::array a(py::dtype::of<T>(), std::move(shape), data != nullptr ? data : &none, keeper);
    a.attr("setflags")(py::arg("write") = false);
    return a;
}
py::array floats(const float* data, py::ssize_t n, py::ssize_t width, const py::capsule& keeper) {
    return view(data, {n, width}, keeper);
}

py::array matrix(const asset::Matrix& m) {
    // Column-major in the asset; numpy's (4, 4) is the usual row-major
    // matrix, so that M @ (x, y, z, 1) places a point.
    py::array_t<double> a({4, 4});
    auto r = a.mutable_unchecked<2>();
    for (py::ssize_t row = 0; row < 4; ++row)
        for (py::ssize_t col = 0; col < 4; ++col) r(row, col) = m[static_cast<std::size_t>(col * 4 + row)];
    return a;
}

py::tuple vec3(const scene::Vec3& v) { return py::make_tuple(v.x, v.y, v.z); }

const char* kind_name(asset::NodeKind kind) {
    switch (kind) {
        case asset::NodeKind::object:
            return "object";
        case asset::NodeKind::helper:
            return "helper";
        case asset::NodeKind::camera:
            return "camera";
        case asset::NodeKind::light:
            return "light";
        case asset::NodeKind::group:
            break;
    }
    return "group";
}

const char* normal_source_name(asset::Mesh::NormalSource source) {
    switch (source) {
        case asset::Mesh::NormalSource::file:
            return "file";
        case asset::Mesh::NormalSource::smoothing:
            return "smoothing";
        case asset::Mesh::NormalSource::none:
            break;
    }
    return "none";
}

// The scene of `path` with its textures looked for in the input's folder
// and `texture_folders`: (failure, errno, report JSON, scene dict).  The
// file is read once, into memory, for the check (whose not-ase-text is the
// refusal) and the scene reader both.
py::tuple load_scene_file(const std::string& path, const std::vector<std::string>& texture_folders) {
    auto owned = std::make_unique<OwnedScene>();
    LoadResult loaded;
    std::string json, error;
    bool not_ase = false, built = false;
    {
        py::gil_scoped_release unlocked;
        std::string bytes;
        io::Observer keep{[](void* to, const char* data, std::size_t size) {
                              static_cast<std::string*>(to)->append(data, size);
                          },
                          &bytes};
        io::ByteSource source(keep);
        static_cast<void>(source.open_path(path.c_str()));  // a failed open is the load's unreadable
        const auto run = std::make_unique<Conversion>();
        DiscardedLog log;
        const report::FileReport r = report::check_and_load(*run, source, path.c_str(), log.sink, loaded);
        run->reset();
        json = report::as_json({r});
        not_ase = report::not_ase_text(r) != nullptr;
        if (loaded.status != LoadStatus::unreadable && source.read_to_end() != no_cause) {
            loaded.status = LoadStatus::unreadable;
            loaded.cause = source.cause();
        }
        if (loaded.status != LoadStatus::unreadable && !not_ase) {
            scene::Scene scene;
            const std::string::size_type slash = path.rfind('/');
            asset::BuildOptions options{slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1),
                                        texture_folders};
            // The asset does not ask how far facetor reaches each object: the
            // check above has run facetor's reader already.
            scene::ReadOptions read;
            read.watch_facetor = false;
            built = scene::read_scene_text(bytes, read, scene, error) &&
                    asset::build_asset(scene, options, owned->asset, error);
        }
        if (built) {
            owned->made.resize(owned->asset.meshes.size());
            for (std::size_t k = 0; k < owned->asset.meshes.size(); ++k) {
                const asset::Mesh& mesh = owned->asset.meshes[k];
                OwnedScene::Made& made = owned->made[k];
                made.positions.reserve(mesh.point.size());
                for (const std::uint32_t p : mesh.point) made.positions.push_back(mesh.points[p]);
                for (const asset::Primitive& primitive : mesh.primitives) {
                    made.faces.insert(made.faces.end(), primitive.indices.begin(), primitive.indices.end());
                    made.material.insert(made.material.end(), primitive.indices.size() / 3, primitive.material);
                }
            }
        }
    }
    if (loaded.status == LoadStatus::unreadable)
        return py::make_tuple(static_cast<int>(Failure::unreadable), io::system_number(loaded.cause), as_bytes(json),
                              py::none());
    if (not_ase) return py::make_tuple(static_cast<int>(Failure::not_ase), 0, as_bytes(json), py::none());
    if (!built) throw std::bad_alloc();

    const asset::Asset& a = owned->asset;
    const OwnedScene& o = *owned;
    py::capsule keeper(owned.release(), [](void* p) { delete static_cast<OwnedScene*>(p); });
    static_assert(sizeof(scene::Vec3) == 3 * sizeof(float) && sizeof(asset::TexCoord) == 2 * sizeof(float) &&
                      sizeof(asset::Colour) == 3 * sizeof(float),
                  "the asset's vectors are packed floats, as numpy sees them");
    py::list nodes, meshes, materials, warnings;
    for (const asset::Node& n : a.nodes) {
        py::dict d;
        d["kind"] = kind_name(n.kind);
        d["name"] = as_bytes(n.name);
        d["parent"] = n.parent;
        d["local"] = matrix(n.local);
        d["world"] = matrix(n.world);
        d["mirrored"] = n.mirrored;
        d["mesh"] = n.mesh;
        d["file_order"] = n.scene_node;
        nodes.append(d);
    }
    for (std::size_t k = 0; k < a.meshes.size(); ++k) {
        const asset::Mesh& mesh = a.meshes[k];
        const OwnedScene::Made& made = o.made[k];
        const auto n = static_cast<py::ssize_t>(mesh.point.size());
        py::dict d;
        d["positions"] = floats(&made.positions.data()->x, n, 3, keeper);
        d["faces"] = view(reinterpret_cast<const std::int32_t*>(made.faces.data()),
                          {static_cast<py::ssize_t>(made.faces.size() / 3), 3}, keeper);
        d["material"] = view(made.material.data(), {static_cast<py::ssize_t>(made.material.size())}, keeper);
        d["point"] = view(mesh.point.data(), {n}, keeper);
        d["points"] = floats(&mesh.points.data()->x, static_cast<py::ssize_t>(mesh.points.size()), 3, keeper);
        d["normals"] = mesh.normals.empty() ? py::object(py::none()) : floats(&mesh.normals.data()->x, n, 3, keeper);
        py::list channels;
        for (const std::vector<asset::TexCoord>& channel : mesh.texcoords)
            channels.append(floats(&channel.data()->u, n, 2, keeper));
        d["texcoords"] = channels;
        d["colours"] = mesh.colours.empty() ? py::object(py::none()) : floats(&mesh.colours.data()->r, n, 3, keeper);
        d["normal_source"] = normal_source_name(mesh.normal_source);
        meshes.append(d);
    }
    for (const asset::Material& m : a.materials) {
        py::dict d;
        d["name"] = as_bytes(m.name);
        d["ambient"] = vec3(m.ambient);
        d["diffuse"] = vec3(m.diffuse);
        d["specular"] = vec3(m.specular);
        d["shine"] = m.shine;
        d["shine_strength"] = m.shine_strength;
        d["transparency"] = m.transparency;
        d["self_illumination"] = m.self_illumination;
        d["two_sided"] = m.two_sided;
        if (m.has_diffuse_map) {
            const asset::Texture& t = m.diffuse_map;
            py::dict map;
            map["bitmap"] = as_bytes(t.bitmap);
            map["found"] = t.found.empty() ? py::object(py::none()) : py::object(as_bytes(t.found));
            py::list looked;
            for (const std::string& folder : t.looked_in) looked.append(as_bytes(folder));
            map["looked_in"] = looked;
            map["amount"] = t.amount;
            map["u_offset"] = t.u_offset;
            map["v_offset"] = t.v_offset;
            map["u_tiling"] = t.u_tiling;
            map["v_tiling"] = t.v_tiling;
            map["angle"] = t.angle;
            d["diffuse_map"] = map;
        } else {
            d["diffuse_map"] = py::none();
        }
        materials.append(d);
    }
    for (const asset::Warning& w : a.warnings) warnings.append(py::make_tuple(w.line, as_bytes(w.text), w.loss));
    py::dict d;
    d["nodes"] = nodes;
    d["meshes"] = meshes;
    d["materials"] = materials;
    d["warnings"] = warnings;
    d["dropped_faces"] = a.dropped_faces;
    d["dropped_vertices"] = a.dropped_vertices;
    return py::make_tuple(static_cast<int>(Failure::none), 0, as_bytes(json), d);
}
#endif

}  // namespace

PYBIND11_MODULE(_facetor, m) {
    m.doc() = "The Facetor library's conversion, check and meshes (use the facetor package)";
    m.attr("version") = convert::version_text;
    m.def("convert", &convert_file, py::arg("input"), py::arg("output"));
    m.def("check", &check_file, py::arg("path"), py::arg("texture_folders"));
    m.def("load_mesh", &load_mesh_file, py::arg("path"));
#ifdef FACETOR_PYTHON_SCENE
    m.def("load_scene", &load_scene_file, py::arg("path"), py::arg("texture_folders"));
#endif
}

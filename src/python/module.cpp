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
#include <utility>
#include <vector>

#include "convert/convert.hpp"
#include "facetor/facetor.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "report/verdict.hpp"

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
// facetor-check's JSON document of one file, as `facetor-check --json FILE`
// writes it.
py::bytes check_file(const std::string& path) {
    std::string json;
    {
        py::gil_scoped_release unlocked;
        const report::FileReport r = report::check_ase_file(path.c_str());
        json = report::as_json({r});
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

}  // namespace

PYBIND11_MODULE(_facetor, m) {
    m.doc() = "The Facetor library's conversion, check and meshes (use the facetor package)";
    m.attr("version") = convert::version_text;
    m.def("convert", &convert_file, py::arg("input"), py::arg("output"));
    m.def("check", &check_file, py::arg("path"));
    m.def("load_mesh", &load_mesh_file, py::arg("path"));
}

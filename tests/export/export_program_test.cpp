// SPDX-License-Identifier: MIT
// facetor-export as a user runs it: the input told apart by its content,
// the statuses and messages, and no output left behind by a failure.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "test_support.hpp"

namespace {

using namespace facetor::testing;

ProgramRun run_export(const std::vector<std::string>& args, const fs::path& cwd = ".") {
    return run_program(FACETOR_EXPORT_BINARY, args, cwd);
}

TEST(ExportProgram, TheExampleAndItsSmfGiveTheSameFile) {
    TempDir dir;
    const std::string box = std::string(FACETOR_EXAMPLES) + "/box.ase";
    ASSERT_EQ(run_facetor({box, dir / "box.smf"}).status, 0);
    for (const char* ext : {"obj", "ply", "glb", "gltf"}) {
        const ProgramRun a = run_export({"--mesh", box, dir / (std::string("a.") + ext)});
        EXPECT_EQ(a.status, 0) << a.errors;
        EXPECT_EQ(a.errors, "");
        const ProgramRun s = run_export({dir / "box.smf", dir / (std::string("s.") + ext)});
        EXPECT_EQ(s.status, 0) << s.errors;
        // The SMF's six decimals hold the box's numbers exactly.
        EXPECT_EQ(read_file(dir / (std::string("a.") + ext)), read_file(dir / (std::string("s.") + ext))) << ext;
    }
    const ProgramRun g = run_export({"--mesh", box, dir / "a.glb"});
    EXPECT_EQ(g.output, box + " exported to " + (dir / "a.glb") + " (glb: 20 vertices, 12 triangles)\n");
}

// An ASE input's scene: the example as it ships finds its crate.png beside
// it; a copy without it warns, naming the texture and where it looked
// (status 1, the file written and valid); found through --textures, it is
// embedded and the status is 0.  The summary counts what the scene holds.
TEST(ExportProgram, TheExampleSceneWithAndWithoutItsTexture) {
    TempDir dir;
    const std::string shipped = std::string(FACETOR_EXAMPLES) + "/box.ase";
    const ProgramRun whole = run_export({shipped, dir / "whole.glb"});
    EXPECT_EQ(whole.status, 0) << whole.errors;
    EXPECT_EQ(whole.errors, "");
    EXPECT_EQ(whole.output, shipped + " exported to " + (dir / "whole.glb") +
                                " (glb scene: 1 node, 1 mesh, 1 material, 1 texture, 12 triangles)\n");
    EXPECT_NE(read_file(dir / "whole.glb").find(read_file(std::string(FACETOR_EXAMPLES) + "/crate.png")),
              std::string::npos);
    const std::string box = dir / "box.ase";
    write_file(box, read_file(shipped));
    const ProgramRun bare = run_export({box, dir / "bare.glb"});
    EXPECT_EQ(bare.status, 1) << bare.errors;
    EXPECT_NE(bare.errors.find("warning: " + box + ":14: the texture \"crate.png\" of material \"Crate\" is not found"),
              std::string::npos)
        << bare.errors;
    // The folder as the input's path names it (the temporary folder's own name in it).
    EXPECT_NE(bare.errors.find("looked in \""), std::string::npos) << bare.errors;
    EXPECT_NE(bare.errors.find(dir.path().filename().string() + (fs::path::preferred_separator == '/' ? "/\"" : "\\\"")),
              std::string::npos)
        << "where it looked: " << bare.errors;
    EXPECT_EQ(bare.output, box + " exported to " + (dir / "bare.glb") +
                               " (glb scene: 1 node, 1 mesh, 1 material, 0 textures, 12 triangles)\n");
    EXPECT_EQ(read_file(dir / "bare.glb").substr(0, 4), "glTF");

    fs::create_directories(dir.path() / "maps");
    write_file(dir / "maps/CRATE.PNG", tiny_png);
    for (const char* name : {"t.glb", "t.gltf"}) {
        const ProgramRun found =
            run_export({"--textures", dir / "nothing-here", "--textures", dir / "maps", box, dir / name});
        EXPECT_EQ(found.status, 0) << found.errors;
        EXPECT_EQ(found.errors, "");
        EXPECT_EQ(found.output, box + " exported to " + (dir / name) + " (" + std::string(name).substr(2) +
                                    " scene: 1 node, 1 mesh, 1 material, 1 texture, 12 triangles)\n");
    }
    // The .gltf's image beside it, as PNG; the GLB holds it inside.
    EXPECT_EQ(read_file(dir / "CRATE.PNG"), tiny_png);
    EXPECT_NE(read_file(dir / "t.glb").find(tiny_png), std::string::npos);
    EXPECT_NE(read_file(dir / "t.gltf").find("\"uri\":\"CRATE.PNG\""), std::string::npos);
#ifndef _WIN32
    // Beside a link's target, where its relative URI leads; and a .gltf to a
    // pipe, which has no folder, carries its image as a data URI (nothing
    // is written into /dev).
    fs::create_directories(dir.path() / "real");
    fs::create_symlink(dir.path() / "real/l.gltf", dir.path() / "l.gltf");
    const ProgramRun linked = run_export({"--textures", dir / "maps", box, dir / "l.gltf"});
    EXPECT_EQ(linked.status, 0) << linked.errors;
    EXPECT_EQ(read_file(dir / "real/CRATE.PNG"), tiny_png);
    fs::create_directories(dir.path() / "pipe");
    const std::string fifo = dir / "pipe/p.gltf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] {
        std::FILE* f = std::fopen(fifo.c_str(), "rb");
        if (f == nullptr) return;
        char block[4096];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) piped.append(block, n);
        std::fclose(f);
    });
    const ProgramRun to_pipe = run_export({"--textures", dir / "maps", box, fifo});
    reader.join();
    EXPECT_EQ(to_pipe.status, 0) << to_pipe.errors;
    EXPECT_NE(piped.find("\"uri\":\"data:image/png;base64,iVBORw0KGgo"), std::string::npos) << piped.substr(0, 1000);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "pipe"), fs::directory_iterator()), 1);
#endif
}

#ifndef _WIN32
// A FIFO can be read only once: told apart by its first byte and converted
// from that one read, an ASE and an SMF give what their files give.
TEST(ExportProgram, AFifoIsReadOnce) {
    TempDir dir;
    // A copy, without the crate.png the example has beside it: the FIFO's
    // folder has none either.
    const std::string box = dir / "box.ase";
    write_file(box, read_file(std::string(FACETOR_EXAMPLES) + "/box.ase"));
    ASSERT_EQ(run_facetor({box, dir / "box.smf"}).status, 0);
    for (const std::string& input : {box, dir / "box.smf"}) {
        for (const bool mesh : {true, false}) {
            if (!mesh && input != box) continue;  // an SMF is its mesh
            SCOPED_TRACE(mesh ? "--mesh" : "the scene");
            const std::string fifo = dir / "fifo";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            const std::string bytes = read_file(input);
            std::thread writer([&] {
                std::FILE* f = std::fopen(fifo.c_str(), "wb");
                if (f == nullptr) return;
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            });
            const std::vector<std::string> how = mesh ? std::vector<std::string>{"--mesh"} : std::vector<std::string>{};
            auto args = how;
            args.insert(args.end(), {fifo, dir / "fifo.glb"});
            const ProgramRun from_fifo = run_export(args);
            writer.join();
            fs::remove(fifo);
            args = how;
            args.insert(args.end(), {input, dir / "file.glb"});
            const ProgramRun from_file = run_export(args);
            EXPECT_EQ(from_fifo.status, mesh ? 0 : 1)
                << input << ": " << from_fifo.errors;  // the scene: crate.png not found
            EXPECT_EQ(from_file.status, mesh ? 0 : 1) << input << ": " << from_file.errors;
            EXPECT_EQ(read_file(dir / "fifo.glb"), read_file(dir / "file.glb")) << input;
        }
    }
}
#endif

TEST(ExportProgram, SeveralObjectsWarnAndNameFacetorMerge) {
    TempDir dir;
    const ProgramRun r = run_export({"--mesh", std::string(FACETOR_FIXTURES) + "/two_objects.ase", dir / "t.obj"});
    // facetor-check's warning that the second object replaces the first, with its hint.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("replace the mesh of object \"First\" (line 3): its 2 vertices and 1 face are lost "
                            "[object-replaced]"),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("facetor-merge"), std::string::npos) << r.errors;
    EXPECT_TRUE(fs::exists(dir / "t.obj"));
}

TEST(ExportProgram, LeftOutFacesWarnWithTheirCount) {
    TempDir dir;
    const ProgramRun r = run_export({std::string(FACETOR_EXPORT_FIXTURES) + "/dropped.smf", dir / "d.glb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("warning: left out 2 faces"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("and 1 vertex (a NaN"), std::string::npos) << r.errors;
}

// Text that is no ASE export is refused, as facetor-check names it, and
// nothing is written; an ASE export without a mesh loses nothing (facetor-check
// calls it clean), so its empty file is written with a note and status 0.
TEST(ExportProgram, AnInputWithoutFacesIsRefusedUnlessItIsAnAseExport) {
    TempDir dir;
    write_file(dir / "notes.txt", "not a mesh\n");
    const ProgramRun r = run_export({dir / "notes.txt", dir / "n.glb"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors,
              "facetor-export: " + (dir / "notes.txt") +
                  ": not an ASE export: it has no *3DSMAX_ASCIIEXPORT line [not-ase-text]: nothing written\n");
    EXPECT_FALSE(fs::exists(dir / "n.glb"));

    write_file(dir / "camera.ase", "*3DSMAX_ASCIIEXPORT\t200\n*CAMERAOBJECT {\n}\n");
    const ProgramRun c = run_export({dir / "camera.ase", dir / "c.glb"});
    EXPECT_EQ(c.status, 0) << c.errors;
    EXPECT_EQ(c.errors, "facetor-export: note: " + (dir / "camera.ase") + " gives no face to export; " +
                            (dir / "c.glb") + " holds no mesh\n");
    EXPECT_EQ(read_file(dir / "c.glb").substr(0, 4), "glTF");
}

// The scene streams in, so what facetor's check of a file that looks like
// no ASE text would say is said without the whole file held: a file without
// the header is kept whole for it, one with the header needs only its first
// bytes and whether a NUL comes anywhere later (here a block and more after
// the header).  A header the braces read as a block's keyword is facetor's
// header all the same: that file is exported.
TEST(ExportProgram, TextThatLooksLikeNoAseIsJudgedAsFacetorCheckJudgesTheWholeFile) {
    TempDir dir;
    std::string filler;
    for (int i = 0; i < 150000; ++i) filler += "*COMMENT \"filler\"\n";
    const std::string header = "*3DSMAX_ASCIIEXPORT\t200\n";
    const std::string nul("\0rest\n", 6);
    const struct {
        std::string name, text, said;
    } cases[] = {
        {"late_nul.ase", header + filler + nul, "it holds NUL bytes, so it is not text"},
        {"gzip.ase", "\x1f\x8b\n" + header + filler + nul, "it is gzip-compressed: unpack it first"},
        {"no_header.ase", filler + "*GEOMOBJECT {\n}\n", "it has no *3DSMAX_ASCIIEXPORT line"},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.text);
        const ProgramRun r = run_export({dir / c.name, dir / "out.glb"});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.errors, "facetor-export: " + (dir / c.name) + ": not an ASE export: " + c.said +
                                " [not-ase-text]: nothing written\n");
        EXPECT_FALSE(fs::exists(dir / "out.glb")) << c.name;
    }
    write_file(dir / "header_block.ase",
               "*3DSMAX_ASCIIEXPORT\t200 {\n}\n*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n"
               "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n"
               "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n}\n}\n}\n");
    const ProgramRun r = run_export({dir / "header_block.ase", dir / "out.glb"});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("1 triangle)"), std::string::npos) << r.output;
}

TEST(ExportProgram, ABadSmfFailsAtItsLineAndWritesNothing) {
    TempDir dir;
    write_file(dir / "bad.smf",
               "; -- Simple Model Format v1.5 [.SMF] --\n;\n; [# of Vertices] [# of Faces]\n1 0\n"
               "; Vertex List [X Y Z]\n1.0 2.0\n");
    write_file(dir / "old.glb", "old");
    const ProgramRun r = run_export({dir / "bad.smf", dir / "old.glb"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors,
              "facetor-export: " + (dir / "bad.smf") + ":6: expected 3 numbers in a vertex line, found \"1.0 2.0\"\n");
    EXPECT_EQ(read_file(dir / "old.glb"), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>({"bad.smf", "old.glb"}));
}

TEST(ExportProgram, UsageErrors) {
    TempDir dir;
    const std::string box = std::string(FACETOR_EXAMPLES) + "/box.ase";
#ifdef _WIN32
    const std::string no_such_file = "";  // the Windows side of the platform seam does not give its causes yet
#else
    const std::string no_such_file = "No such file or directory";
#endif
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{box, dir / "x.stl"}, "cannot tell the format from the name"},
        {{box, dir / "x.smf"}, "cannot tell the format from the name"},
        {{"-f", "stl", box, dir / "x.obj"}, "unknown format stl"},
        {{"--up", "x", box, dir / "x.obj"}, "--up takes y or z"},
        {{"--bogus", box, dir / "x.obj"}, "unknown option --bogus"},
        {{box}, "Usage: facetor-export"},
        {{box, dir / "a.obj", dir / "b.obj"}, "one input and one output"},
        {{dir / "missing.ase", dir / "x.obj"}, (dir / "missing.ase") + ": cannot read it: " + no_such_file},
        {{"--mesh", box, dir / "no/x.obj"}, (dir / "no/x.obj") + ": cannot write it: " + no_such_file},
        {{box, dir / "no/x.glb"}, (dir / "no/x.glb") + ": cannot write it: " + no_such_file},
        {{"--textures", "", box, dir / "x.glb"}, "--textures takes a folder"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_export(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
    EXPECT_TRUE(dir.entries().empty());
    const ProgramRun named = run_export({"-f", "smf-garland", box, dir / "g.smf"});
    EXPECT_EQ(named.status, 0) << named.errors;
    EXPECT_EQ(read_file(dir / "g.smf").substr(0, 2), "# ");
    const ProgramRun help = run_export({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: facetor-export"), std::string::npos);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The scene reader (scene/scene.hpp): what a small asset holds arrives as its
// text says; objects facetor's rules miss are read; and where facetor's own
// reading of a broken object differs, the object says so and keeps the mesh
// facetor builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "facetor/facetor.hpp"
#include "scene/scene.hpp"

namespace facetor::scene {
namespace {

// Reads asset texts into a Scene and checks nodes, meshes, materials, groups and warnings against
// what the text says. Most tests go through this helper, which reads a whole string; others feed a
// ByteSource piece by piece or make it fail. With watch_facetor on, each object also records in
// reach, why and differs how facetor's own reading fared, and broken objects are compared with a
// mesh that load_ase builds from the same text. With it off, only the brace reading is compared.
// The with_facetor argument overwrites the same setting in the options passed in.
Scene read(const std::string& text, bool with_facetor = true, ReadOptions options = {}) {
    Scene scene;
    std::string error;
    options.watch_facetor = with_facetor;
    EXPECT_TRUE(read_scene_text(text, options, scene, error)) << error;
    return scene;
}

const char* const grouped =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*COMMENT \"two objects, one in a group, one in an open block\"\n"
    "*GROUP \"g\" {\n"
    "\t*GEOMOBJECT {\n"
    "\t\t*NODE_NAME \"inner\"\n"
    "\t\t*MESH {\n"
    "\t\t\t*MESH_NUMVERTEX 3\n"
    "\t\t\t*MESH_NUMFACES 1\n"
    "\t\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t\t*MESH_VERTEX 0\t0\t0\t0\n"
    "\t\t\t\t*MESH_VERTEX 1\t1\t0\t0\n"
    "\t\t\t\t*MESH_VERTEX 2\t0\t1\t0\n"
    "\t\t\t}\n"
    "\t\t\t*MESH_FACE_LIST {\n"
    "\t\t\t\t*MESH_FACE 0 A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*MATERIAL_LIST {\n"
    "\t*MATERIAL 0 {\n"
    "\t\t*NUMSUBMTLS 0\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"after\"\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 2\n"
    "\t\t*MESH_NUMFACES 0\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 5\t9\t9\t9\n"
    "\t\t\t*MESH_VERTEX 1\t2\t3\t4\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

TEST(SceneReader, TakesObjectsInGroupsAndInBlocksLeftOpen) {
    // These options differ from the defaults in refusing face lines without a colon; the same text
    // is read again with the defaults at the end of the test.
    Scene scene = read(grouped, true, ReadOptions{false, true});
    ASSERT_EQ(scene.nodes.size(), 2u);
    EXPECT_EQ(scene.version, "200");
    EXPECT_EQ(scene.nodes[0].name, "inner");
    EXPECT_EQ(scene.nodes[0].line, 4u);
    ASSERT_EQ(scene.groups.size(), 1u);
    EXPECT_EQ(scene.groups[0].name, "g");
    EXPECT_EQ(scene.nodes[0].group, 0);
    EXPECT_EQ(scene.nodes[1].name, "after");
    EXPECT_EQ(scene.nodes[1].line, 23u);
    // A group is an index into scene.groups, and -1 stands for none.
    EXPECT_EQ(scene.nodes[1].group, -1);
    // facetor reads the group's object, and skips the block left open;
    // which is why is said.
    EXPECT_EQ(scene.nodes[0].reach, Reach::converted);
    EXPECT_EQ(scene.nodes[1].reach, Reach::unclosed_block);
    EXPECT_NE(scene.nodes[1].why.find("line 20"), std::string::npos) << scene.nodes[1].why;
    // The face line lacks its colon: not a face unless asked for.
    EXPECT_EQ(scene.nodes[0].mesh.faces.size(), 0u);
    EXPECT_EQ(scene.nodes[0].faces_without_colon, 1);
    EXPECT_EQ(scene.nodes[0].first_without_colon_line, 15u);
    EXPECT_EQ(scene.nodes[0].mesh.vertices.size(), 3u);
    // Vertex 5 lies beyond the count and is not stored, as facetor stores
    // nothing there; the warning names its line.
    ASSERT_EQ(scene.nodes[1].mesh.vertices.size(), 1u);
    EXPECT_EQ(scene.nodes[1].mesh.vertices[0].number, 1);
    EXPECT_EQ(scene.nodes[1].mesh.vertices[0].z, 4.0f);
    // Each entry pairs a block's keyword with its line, the outer block first.
    ASSERT_EQ(scene.unclosed.size(), 2u);
    EXPECT_EQ(scene.unclosed[0].first, "*MATERIAL_LIST");
    EXPECT_EQ(scene.unclosed[1].second, 21u);
    // The warnings are searched as a set, so their order and any further ones do not matter here.
    bool outside = false, unclosed = false;
    for (const Warning& w : scene.warnings) {
        outside = outside || (w.line == 29 && w.text.find("outside their count") != std::string::npos);
        unclosed = unclosed || (w.line == 20 && w.text.find("never closed") != std::string::npos);
    }
    EXPECT_TRUE(outside);
    EXPECT_TRUE(unclosed);

    // The asset's reading: Q3Map2's face lines are faces.
    scene = read(grouped);
    ASSERT_EQ(scene.nodes[0].mesh.faces.size(), 1u);
    const Face& f = scene.nodes[0].mesh.faces[0];
    EXPECT_TRUE(f.without_colon);
    EXPECT_EQ(f.corners.a, 0);
    EXPECT_EQ(f.corners.b, 1);
    EXPECT_EQ(f.corners.c, 2);
    EXPECT_EQ(f.corners.ca, 1);
}

TEST(SceneReader, CountLinesStartTheirArraysAfreshAsFacetorsDo) {
    // The vertex is stored under the first count and then dropped by the second *MESH_NUMVERTEX,
    // which leaves a count of 1 and no entries. The negative face count becomes 0. Since differs
    // stays empty, facetor's own reading agrees on both.
    const Scene scene = read(
        "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 2\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 1 1 1\n}\n"
        "*MESH_NUMVERTEX 1\n*MESH_NUMFACES -4\n}\n}\n");
    ASSERT_EQ(scene.nodes.size(), 1u);
    EXPECT_EQ(scene.nodes[0].mesh.vertex_count, 1);
    EXPECT_TRUE(scene.nodes[0].mesh.vertices.empty());
    EXPECT_EQ(scene.nodes[0].mesh.face_count, 0);
    EXPECT_EQ(scene.nodes[0].reach, Reach::converted);
    EXPECT_TRUE(scene.nodes[0].differs.empty()) << scene.nodes[0].differs;
}

// One asset with every part the reader keeps, each value distinct, so that
// a value read into the wrong field shows.
const char* const whole =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*COMMENT \"whole\"\n"
    "*MATERIAL_LIST {\n"
    "\t*MATERIAL_COUNT 1\n"
    "\t*MATERIAL 0 {\n"
    "\t\t*MATERIAL_NAME \"Multi\"\n"
    "\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n"
    "\t\t*NUMSUBMTLS 2\n"
    "\t\t*SUBMATERIAL 0 {\n"
    "\t\t\t*MATERIAL_NAME \"Red {brick}\"\n"
    "\t\t\t*MATERIAL_AMBIENT 0.1000\t0.2000\t0.3000\n"
    "\t\t\t*MATERIAL_DIFFUSE 0.9000\t0.0500\t0.0600\n"
    "\t\t\t*MATERIAL_SPECULAR 0.7000\t0.7100\t0.7200\n"
    "\t\t\t*MATERIAL_SHINE 0.2500\n"
    "\t\t\t*MATERIAL_SHINESTRENGTH 0.0500\n"
    "\t\t\t*MATERIAL_TRANSPARENCY 0.3000\n"
    "\t\t\t*MATERIAL_SELFILLUM 0.1500\n"
    "\t\t\t*MATERIAL_TWOSIDED\n"
    "\t\t\t*MAP_DIFFUSE {\n"
    "\t\t\t\t*MAP_NAME \"Map #1\"\n"
    "\t\t\t\t*MAP_CLASS \"Bitmap\"\n"
    "\t\t\t\t*MAP_AMOUNT 0.8000\n"
    "\t\t\t\t*BITMAP \"C:\\Textures\\Brick Wall.TGA\"\n"
    "\t\t\t\t*UVW_U_OFFSET 0.1250\n"
    "\t\t\t\t*UVW_V_OFFSET -0.2500\n"
    "\t\t\t\t*UVW_U_TILING 2.0000\n"
    "\t\t\t\t*UVW_V_TILING 3.0000\n"
    "\t\t\t\t*UVW_ANGLE 0.5000\n"
    "\t\t\t}\n"
    "\t\t\t*MAP_BUMP {\n"
    "\t\t\t\t*BITMAP \"bump\"\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\t*SUBMATERIAL 1 {\n"
    "\t\t\t*MATERIAL_NAME \"Blue\"\n"
    "\t\t\t*MATERIAL_DIFFUSE 0 0 1\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*HELPEROBJECT {\n"
    "\t*NODE_NAME \"root\"\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"root\"\n"
    "\t\t*TM_ROW3 5 6 7\n"
    "\t}\n"
    "}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"box\"\n"
    "\t*NODE_PARENT \"root\"\n"
    "\t*NODE_TM {\n"
    "\t\t*NODE_NAME \"box\"\n"
    "\t\t*TM_ROW0 0.0000\t1.0000\t0.0000\n"
    "\t\t*TM_ROW1 -1.0000\t0.0000\t0.0000\n"
    "\t\t*TM_ROW2 0.0000\t0.0000\t2.0000\n"
    "\t\t*TM_ROW3 10.5000\t-3.0000\t4.2500\n"
    "\t\t*TM_POS 10.5000\t-3.0000\t4.2500\n"
    "\t\t*TM_ROTAXIS 0.0000\t0.0000\t1.0000\n"
    "\t\t*TM_ROTANGLE 1.5708\n"
    "\t\t*TM_SCALE 1.0000\t1.0000\t2.0000\n"
    "\t}\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 4\n"
    "\t\t*MESH_NUMFACES 2\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0\t-1.5000\t2.2500\t0.1250\n"
    "\t\t\t*MESH_VERTEX 1\t3.0000\t-4.5000\t6.0000\n"
    "\t\t\t*MESH_VERTEX 3\t7.0000\t8.0000\t9.0000\n"
    "\t\t\t*MESH_VERTEX 2\t1e2\t-0.0\t0.0001\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t*MESH_FACE    0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1,3 \t*MESH_MTLID "
    "1\n"
    "\t\t\t*MESH_FACE    1:    A:    2 B:    3 C:    0 AB:    1 BC:    0 CA:    1\t *MESH_SMOOTHING \t*MESH_MTLID 0\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTVERTEX 5001\n"
    "\t\t*MESH_TVERTLIST {\n"
    "\t\t\t*MESH_TVERT 0\t0.2500\t0.7500\t0.0000\n"
    "\t\t\t*MESH_TVERT 1\t0.5000\t0.1250\t0.5000\n"
    "\t\t\t*MESH_TVERT 5000\t0.3750\t0.6250\t0.0000\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTVFACES 2\n"
    "\t\t*MESH_TFACELIST {\n"
    "\t\t\t*MESH_TFACE 0\t0\t1\t5000\n"
    "\t\t\t*MESH_TFACE 1\t1\t1\t0\n"
    "\t\t}\n"
    "\t\t*MESH_MAPPINGCHANNEL 2 {\n"
    "\t\t\t*MESH_NUMTVERTEX 1\n"
    "\t\t\t*MESH_TVERTLIST {\n"
    "\t\t\t\t*MESH_TVERT 0\t0.9000\t0.8000\t0.7000\n"
    "\t\t\t}\n"
    "\t\t\t*MESH_NUMTVFACES 1\n"
    "\t\t\t*MESH_TFACELIST {\n"
    "\t\t\t\t*MESH_TFACE 1\t0\t0\t0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\t*MESH_NUMCVERTEX 2\n"
    "\t\t*MESH_CVERTLIST {\n"
    "\t\t\t*MESH_VERTCOL 0\t1.0000\t0.5000\t0.2500\n"
    "\t\t\t*MESH_VERTCOL 1\t0.0000\t0.7500\t1.0000\n"
    "\t\t}\n"
    "\t\t*MESH_NUMCVFACES 2\n"
    "\t\t*MESH_CFACELIST {\n"
    "\t\t\t*MESH_CFACE 0\t0\t1\t1\n"
    "\t\t\t*MESH_CFACE 1\t1\t0\t0\n"
    "\t\t}\n"
    "\t\t*MESH_NORMALS {\n"
    "\t\t\t*MESH_FACENORMAL 0\t0.0000\t0.0000\t1.0000\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 0\t0.1000\t0.2000\t0.9747\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 1\t0.0000\t0.0000\t1.0000\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 2\t-0.6000\t0.0000\t0.8000\n"
    "\t\t\t*MESH_FACENORMAL 1\t0.0000\t-1.0000\t0.0000\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MATERIAL_REF 0\n"
    "}\n"
    "*CAMERAOBJECT {\n"
    "\t*NODE_NAME \"cam\"\n"
    "\t*NODE_TM {\n"
    "\t\t*TM_ROW3 1 2 3\n"
    "\t}\n"
    "\t*NODE_TM {\n"
    "\t\t*TM_ROW3 9 9 9\n"
    "\t}\n"
    "}\n"
    "*LIGHTOBJECT {\n"
    "\t*NODE_NAME \"sun\"\n"
    "}\n";

// Checks one field after another against the text above. Most checks pick a component whose
// neighbours hold other values, so a shifted or swapped field fails.
TEST(SceneReader, EveryPartOfASmallAssetIsWhatItsTextSays) {
    const Scene scene = read(whole);
    ASSERT_EQ(scene.nodes.size(), 4u);
    EXPECT_EQ(scene.nodes[0].kind, NodeKind::helper);
    // Nodes of every kind share one list in file order. The helper's row is 5 6 7, so its y is 6.
    EXPECT_EQ(scene.nodes[0].transform.rows[3].y, 6.0f);
    EXPECT_EQ(scene.nodes[2].kind, NodeKind::camera);
    EXPECT_EQ(scene.nodes[2].transform.rows[3].x, 1.0f);  // the camera's own, not its target's
    EXPECT_EQ(scene.nodes[3].kind, NodeKind::light);
    EXPECT_EQ(scene.nodes[3].name, "sun");
    // objects() gives positions in scene.nodes, here only 1, because the helper, camera and light
    // are not geometry.
    ASSERT_EQ(scene.objects(), std::vector<std::size_t>{1});

    const Node& box = scene.nodes[1];
    EXPECT_EQ(box.name, "box");
    EXPECT_EQ(box.parent, "root");
    EXPECT_EQ(box.material_ref, 0);
    // facetor takes the quoted brace in "Red {brick}" for a block that is
    // never closed, and so never reaches the object; the braces do.
    EXPECT_EQ(box.reach, Reach::unclosed_block);
    EXPECT_NE(box.why.find("line 3,"), std::string::npos) << box.why;
    const NodeTransform& tm = box.transform;
    EXPECT_EQ(tm.rows[0].y, 1.0f);
    EXPECT_EQ(tm.rows[1].x, -1.0f);
    EXPECT_EQ(tm.rows[2].z, 2.0f);
    EXPECT_EQ(tm.rows[3].x, 10.5f);
    EXPECT_EQ(tm.rows[3].z, 4.25f);
    EXPECT_EQ(tm.position.y, -3.0f);
    EXPECT_EQ(tm.rotation_axis.z, 1.0f);
    EXPECT_EQ(tm.rotation_angle, 1.5708f);
    EXPECT_EQ(tm.scale.z, 2.0f);

    const Mesh& m = box.mesh;
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.vertices[0].x, -1.5f);
    EXPECT_EQ(m.vertices[0].y, 2.25f);
    EXPECT_EQ(m.vertices[0].z, 0.125f);
    EXPECT_EQ(m.vertices[2].number, 2);  // sorted by number though written out of order
    EXPECT_EQ(m.vertices[2].x, 100.0f);
    // The text has -0.0, and a plain comparison with 0 could not tell whether the sign was kept.
    EXPECT_TRUE(std::signbit(m.vertices[2].y));
    EXPECT_EQ(m.vertices[2].z, 0.0001f);
    EXPECT_EQ(m.vertices[3].y, 8.0f);
    ASSERT_EQ(m.faces.size(), 2u);
    EXPECT_EQ(m.faces[0].corners.c, 2);
    EXPECT_EQ(m.faces[0].corners.ca, 0);
    // Smoothing group n sets bit n - 1, so "1,3" gives binary 101. The second face has the keyword
    // with no numbers after it, which gives 0 and must not swallow the *MESH_MTLID that follows.
    EXPECT_EQ(m.faces[0].smoothing, 0b101u);
    EXPECT_EQ(m.faces[0].material_id, 1);
    EXPECT_EQ(m.faces[1].corners.b, 3);
    EXPECT_EQ(m.faces[1].smoothing, 0u);
    EXPECT_EQ(m.faces[1].material_id, 0);

    // Every texture vertex, the one numbered 5000 too, which facetor's
    // table cannot hold: facetor gives that corner 0, the asset its value.
    EXPECT_EQ(m.texture_vertex_count, 5001);
    // The count is 5001 but only the three vertices written are stored, so number 5000 sits at
    // index 2.
    ASSERT_EQ(m.texture_vertices.size(), 3u);
    EXPECT_EQ(m.texture_vertices[1].w, 0.5f);
    EXPECT_EQ(m.texture_vertices[2].number, 5000);
    ASSERT_EQ(m.texture_faces.size(), 2u);
    // A textured face keeps both the indices as written and the coordinates they resolve to.
    // Corner 2 points at vertex 5000, so it is marked beyond while its s and t still come out as
    // 0.375 and 0.625.
    const TexturedFace& t0 = m.texture_faces[0];
    EXPECT_EQ(t0.index[2], 5000);
    EXPECT_FALSE(t0.beyond[0]);
    EXPECT_TRUE(t0.beyond[2]);
    EXPECT_EQ(t0.corner[0].s, 0.25f);
    EXPECT_EQ(t0.corner[0].t, 0.75f);
    EXPECT_EQ(t0.corner[1].t, 0.125f);
    EXPECT_EQ(t0.corner[2].s, 0.375f);
    EXPECT_EQ(t0.corner[2].t, 0.625f);
    // The channel block reuses the keywords of the main texture lists. Its single vertex and face
    // have to land in the channel and leave the mesh's own count of 5001 and its two faces alone.
    ASSERT_EQ(m.channels.size(), 1u);
    EXPECT_EQ(m.channels[0].channel, 2);
    ASSERT_EQ(m.channels[0].vertices.size(), 1u);
    EXPECT_EQ(m.channels[0].vertices[0].w, 0.7f);
    ASSERT_EQ(m.channels[0].faces.size(), 1u);
    // The channel's only face is numbered 1 though it is the first stored, so the number comes
    // from the text and not from the position.
    EXPECT_EQ(m.channels[0].faces[0].number, 1);
    ASSERT_EQ(m.colour_vertices.size(), 2u);
    EXPECT_EQ(m.colour_vertices[0].g, 0.5f);
    EXPECT_EQ(m.colour_vertices[1].b, 1.0f);
    ASSERT_EQ(m.colour_faces.size(), 2u);
    EXPECT_EQ(m.colour_faces[1].corner[0], 1);
    ASSERT_EQ(m.normals.size(), 2u);
    // Vertex normals belong to the face normal they follow: three come after face 0, none after
    // face 1. The vertex array keeps the number each one was written with.
    EXPECT_EQ(m.normals[0].corners, 3);
    EXPECT_EQ(m.normals[0].corner[0].z, 0.9747f);
    EXPECT_EQ(m.normals[0].vertex[2], 2);
    EXPECT_EQ(m.normals[0].corner[2].x, -0.6f);
    EXPECT_EQ(m.normals[1].normal.y, -1.0f);
    EXPECT_EQ(m.normals[1].corners, 0);

    ASSERT_EQ(scene.materials.size(), 1u);
    const Material& multi = scene.materials[0];
    EXPECT_EQ(multi.material_class, "Multi/Sub-Object");
    ASSERT_EQ(multi.submaterials.size(), 2u);
    const Material& red = multi.submaterials[0];
    EXPECT_EQ(red.name, "Red {brick}");  // a brace inside quotes opens nothing
    EXPECT_EQ(red.ambient.z, 0.3f);
    EXPECT_EQ(red.diffuse.x, 0.9f);
    EXPECT_EQ(red.specular.y, 0.71f);
    EXPECT_EQ(red.shine, 0.25f);
    EXPECT_EQ(red.shine_strength, 0.05f);
    EXPECT_EQ(red.transparency, 0.3f);
    EXPECT_EQ(red.self_illumination, 0.15f);
    EXPECT_TRUE(red.two_sided);
    ASSERT_EQ(red.maps.size(), 2u);
    const TextureMap& map = red.maps[0];
    // The kind is the part of the block's keyword after *MAP_, so *MAP_BUMP gives "BUMP".
    EXPECT_EQ(map.kind, "DIFFUSE");
    EXPECT_EQ(map.name, "Map #1");
    // The path is kept as written, with its backslashes, space and upper-case extension.
    EXPECT_EQ(map.bitmap, "C:\\Textures\\Brick Wall.TGA");
    EXPECT_EQ(map.amount, 0.8f);
    EXPECT_EQ(map.u_offset, 0.125f);
    EXPECT_EQ(map.v_offset, -0.25f);
    EXPECT_EQ(map.u_tiling, 2.0f);
    EXPECT_EQ(map.v_tiling, 3.0f);
    EXPECT_EQ(map.angle, 0.5f);
    EXPECT_EQ(red.maps[1].kind, "BUMP");
    EXPECT_EQ(red.maps[1].bitmap, "bump");
    // *MATERIAL_TWOSIDED carries no value and its presence alone sets the flag, which must not
    // leak from the first submaterial into the second.
    EXPECT_FALSE(multi.submaterials[1].two_sided);
    EXPECT_EQ(multi.submaterials[1].diffuse.z, 1.0f);
    // The streamed message is evaluated only when the check fails, that is, when a first warning
    // exists, so indexing the list here is sound.
    EXPECT_TRUE(scene.warnings.empty()) << scene.warnings[0].text;
}

// facetor's own mesh of `text`, for comparing with what the scene keeps.
struct FacetorMesh {
    // Held by pointer, so returning the struct hands over the pointer alone and the conversion
    // stays where it was built.
    std::unique_ptr<Conversion> run = std::make_unique<Conversion>();
};
FacetorMesh facetor_mesh(const std::string& text) {
    FacetorMesh f;
    char buffer[io::ByteSink::min_capacity];
    // The log has no descriptor and is marked as failed before use, so the load has to end as
    // complete although none of its log text goes anywhere.
    io::ByteSink log(-1, buffer, sizeof buffer);
    log.fail();
    io::ByteSource source;
    EXPECT_EQ(source.open_memory(text.data(), text.size()), io::no_cause);
    EXPECT_EQ(load_ase(*f.run, source, log).status, LoadStatus::complete);
    return f;
}

// Wraps mesh lines in one object named "o". The before_mesh text goes between the name and the
// *MESH block, which is where one case below puts a stray closing brace.
std::string object(const std::string& mesh_lines, const std::string& before_mesh = "") {
    return "*GEOMOBJECT {\n\t*NODE_NAME \"o\"\n" + before_mesh + "\t*MESH {\n" + mesh_lines + "\t}\n}\n";
}

// No coordinate is zero, so a vertex that was lost shows up against the zeros of an unfilled
// element.
const std::string three_vertices =
    "\t\t*MESH_VERTEX 0\t1\t2\t3\n\t\t*MESH_VERTEX 1\t4\t5\t6\n\t\t*MESH_VERTEX 2\t7\t8\t9\n";
const std::string one_face = "\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n";

// For each damaged text, the object kept in the scene is compared with the model load_ase builds
// from the same text. The differs flag of a case says whether the brace reading alone would have
// given something else; the mesh must match facetor's either way.
TEST(SceneReader, BrokenObjectsKeepTheMeshFacetorBuildsAndSaySo) {
    const struct {
        const char* shape;
        std::string text;
        bool differs;  // the braces alone read it otherwise than facetor
    } cases[] = {
        {"a '{ stray' line inside the vertex list",
         object("\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n\t\t\t{ stray\n" +
                three_vertices + "\t\t}\n\t\t*MESH_FACE_LIST {\n" + one_face + "\t\t}\n"),
         false},
        {"a '\\t}' right after *NODE_NAME",
         object("\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n" + three_vertices +
                    "\t\t}\n\t\t*MESH_FACE_LIST {\n" + one_face + "\t\t}\n",
                "\t}\n"),
         true},
        {"a last face line without a line end",
         "*GEOMOBJECT {\n\t*MESH {\n\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n" +
             three_vertices + "\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1",
         true},
        {"an entry line over 254 bytes",
         object("\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
                "\t\t\t*MESH_VERTEX 0\t1\t2\t3" +
                std::string(300, ' ') + "}\n" + three_vertices.substr(three_vertices.find("\t\t*MESH_VERTEX 1")) +
                "\t\t}\n\t\t*MESH_FACE_LIST {\n" + one_face + "\t\t}\n"),
         true},
        // facetor reads the long line in pieces, and its second piece is a
        // texture face of its own, past every face line: that face holds
        // texture values in facetor's mesh alone.
        {"a texture face line over 254 bytes whose second piece is a texture face",
         object("\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 3\n\t\t*MESH_VERTEX_LIST {\n" + three_vertices +
                "\t\t}\n\t\t*MESH_FACE_LIST {\n" + one_face +
                "\t\t}\n\t\t*MESH_NUMTVERTEX 3\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0\t0.25\t0.5\t0\n"
                "\t\t\t*MESH_TVERT 1\t0.75\t0.5\t0\n\t\t\t*MESH_TVERT 2\t0.5\t1\t0\n\t\t}\n"
                "\t\t*MESH_NUMTVFACES 3\n\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0\t0\t1\t2" +
                std::string(300, ' ') + "*MESH_TFACE 2\t2\t1\t0\n\t\t}\n"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const Scene scene = read(c.text);
        ASSERT_EQ(scene.objects().size(), 1u);
        // objects() yields an index into nodes, and the assertion above makes sure there is one to
        // take.
        const Node& o = scene.nodes[scene.objects()[0]];
        EXPECT_EQ(o.reach, Reach::converted) << o.why;
        EXPECT_EQ(!o.differs.empty(), c.differs) << o.differs;
        const FacetorMesh f = facetor_mesh(c.text);
        const model::MeshModel& fm = f.run->model;
        // These two stop the test on a mismatch, because the loops below use entry numbers to
        // index facetor's arrays and use facetor's counts as their bounds.
        ASSERT_EQ(o.mesh.vertex_count, fm.NumVerts);
        ASSERT_EQ(o.mesh.face_count, fm.NumFaces);
        // What the scene keeps stored is facetor's, and every element
        // facetor has non-zero is stored.
        std::size_t nonzero = 0;
        for (std::int32_t i = 0; i < fm.NumVerts; ++i)
            nonzero += fm.Verts[static_cast<std::size_t>(i)].X != 0 || fm.Verts[static_cast<std::size_t>(i)].Y != 0;
        // At least as many, not equally many: the scene may also store an entry whose values are
        // zero, which facetor's array cannot tell from an unfilled one.
        EXPECT_GE(o.mesh.vertices.size(), nonzero);
        // Walks the scene's entries and looks each up by number. Together with the count above,
        // this catches both a wrong value and a missing vertex.
        for (const ase::VertexEntry& v : o.mesh.vertices) {
            const model::MeshVertex& w = fm.Verts[static_cast<std::size_t>(v.number)];
            EXPECT_EQ(v.x, w.X);
            EXPECT_EQ(v.y, w.Y);
            EXPECT_EQ(v.z, w.Z);
        }
        std::size_t faces_with_corners = 0;
        for (std::int32_t i = 0; i < fm.NumFaces; ++i) {
            const model::MeshFace& g = fm.Faces[static_cast<std::size_t>(i)];
            // A face with all three corners at 0 looks the same as one that was never filled, so
            // only faces with a non-zero corner are counted. In the last case that is face 0
            // alone, although the count is 3.
            faces_with_corners += g.Pt1 != 0 || g.Pt2 != 0 || g.Pt3 != 0;
        }
        EXPECT_GE(o.mesh.faces.size(), faces_with_corners);
        for (const Face& face : o.mesh.faces) {
            const model::MeshFace& g = fm.Faces[static_cast<std::size_t>(face.corners.number)];
            EXPECT_EQ(face.corners.a, g.Pt1);
            EXPECT_EQ(face.corners.b, g.Pt2);
            EXPECT_EQ(face.corners.c, g.Pt3);
        }
        // Every face facetor gives texture values has them in the scene.
        for (std::int32_t i = 0; i < fm.NumFaces; ++i) {
            const model::MeshFace& g = fm.Faces[static_cast<std::size_t>(i)];
            // Six zeros are what a face without texture values holds, so it makes no demand on the
            // scene.
            if (g.S1 == 0 && g.T1 == 0 && g.S2 == 0 && g.T2 == 0 && g.S3 == 0 && g.T3 == 0) continue;
            // Texture faces are stored sparsely and are found by number. In the last case face 2
            // has texture values but no *MESH_FACE line, which is why this loop runs over
            // facetor's whole count and not over the faces stored in the scene.
            const auto t = std::find_if(o.mesh.texture_faces.begin(), o.mesh.texture_faces.end(),
                                        [&](const TexturedFace& e) { return e.number == i; });
            // Has to stop the test, since the next line dereferences the iterator.
            ASSERT_NE(t, o.mesh.texture_faces.end()) << "face " << i;
            EXPECT_EQ(t->corner[0].s, g.S1) << "face " << i;
            EXPECT_EQ(t->corner[2].t, g.T3) << "face " << i;
        }
    }
}

TEST(SceneReader, EveryGeometryObjectCountsWhereverItStands) {
    // Nested in an object whose brace is indented, in a group inside a
    // group, after a block left open: five objects, one of them facetor's.
    const std::string text =
        "*GEOMOBJECT {\n\t*NODE_NAME \"a\"\n\t}\n*GEOMOBJECT {\n\t*NODE_NAME \"b\"\n}\n"
        "*GROUP \"outer\" {\n\t*GROUP \"inner\" {\n\t\t*GEOMOBJECT {\n\t\t\t*NODE_NAME \"c\"\n\t\t}\n\t}\n"
        "\t*GEOMOBJECT {\n\t\t*NODE_NAME \"d\"\n\t}\n}\n"
        "*SCENE {\n*GEOMOBJECT {\n\t*NODE_NAME \"e\"\n}\n";
    const Scene scene = read(text);
    ASSERT_EQ(scene.objects().size(), 5u);
    const char* names[] = {"a", "b", "c", "d", "e"};
    // Groups are numbered in the order they open, so "outer" is 0 and "inner" is 1. Object "c"
    // names only its innermost group, and "d", which comes after the inner group has closed, is
    // back in 0.
    const int groups[] = {-1, -1, 1, 0, -1};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(scene.nodes[i].name, names[i]);
        EXPECT_EQ(scene.nodes[i].group, groups[i]);
    }
    ASSERT_EQ(scene.groups.size(), 2u);
    EXPECT_EQ(scene.groups[1].name, "inner");
    // A nested group holds the index of the group around it, so the chain outward from "c" is 1,
    // then 0.
    EXPECT_EQ(scene.groups[1].parent, 0);
    EXPECT_EQ(scene.nodes[0].reach, Reach::without_mesh);
    // The closing brace of "a" is indented and does not end the object for facetor, so "b" falls
    // inside it. The brace reading still lists the two side by side.
    EXPECT_EQ(scene.nodes[1].reach, Reach::swallowed);
    EXPECT_EQ(scene.nodes[2].reach, Reach::skipped_block);
    EXPECT_EQ(scene.nodes[4].reach, Reach::unclosed_block);
}

// What a reading gave, spelled out, so that two readings compare whole.
std::string spelled(const Scene& s) {
    std::ostringstream o;
    o << s.version << '|' << s.comment << '|' << s.lines << '|' << s.nodes.size() << '|' << s.groups.size() << '|'
      << s.materials.size() << '|' << s.unclosed.size() << '\n';
    for (const Warning& w : s.warnings) o << w.line << ' ' << w.count << ' ' << w.text << '\n';
    // Entries go in as their raw bytes, so even 0.0 and -0.0 differ. An entry type that held a
    // pointer or a string would make equal readings look unequal. The size comes first, so that an
    // entry moving from one list to the next is seen.
    const auto bytes = [&](const auto& list) {
        o << list.size() << ':';
        for (const auto& e : list) o.write(reinterpret_cast<const char*>(&e), sizeof e);
        o << '\n';
    };
    for (const Node& n : s.nodes) {
        o << n.line << ' ' << n.name << ' ' << n.parent << ' ' << n.group << ' ' << n.entries_unread << ' '
          << n.faces_without_colon << ' ' << n.mesh.vertex_count << ' ' << n.mesh.face_count << '\n';
        bytes(n.mesh.vertices);
        bytes(n.mesh.faces);
        bytes(n.mesh.texture_vertices);
        bytes(n.mesh.texture_faces);
        bytes(n.mesh.colour_vertices);
        bytes(n.mesh.colour_faces);
        bytes(n.mesh.normals);
        bytes(n.mesh.vertex_normals);
        for (const MappingChannel& c : n.mesh.channels) {
            bytes(c.vertices);
            bytes(c.faces);
        }
        for (const NodeAnimation& a : n.animations)
            for (const AnimationTrack* t : {&a.position, &a.rotation, &a.scale}) bytes(t->keys);
    }
    for (const Material& m : s.materials) o << m.name << ' ' << m.maps.size() << ' ' << m.submaterials.size() << '\n';
    return o.str();
}

// A source that gives its bytes a few at a time, as a pipe may.
struct Trickle {
    std::string_view bytes;
    std::size_t at = 0, step = 1;
    // Matches the reader callback of a ByteSource, which passes the Trickle back as its context.
    static io::Cause read(void* context, char* data, std::size_t size, std::size_t& got) {
        Trickle& t = *static_cast<Trickle*>(context);
        // The smallest of the room offered, the current step and the bytes left. Once the text is
        // used up this is 0, with no cause, which marks the end.
        got = std::min({size, t.step, t.bytes.size() - t.at});
        std::memcpy(data, t.bytes.data() + t.at, got);
        t.at += got;
        // The step goes 1, 98, 195 and so on up to 777, then 777 % 701 + 97 = 173. After the first
        // call it stays between 97 and 797, so it never reaches 0, which would end the text early.
        t.step = t.step % 701 + 97;  // pieces of changing length, across every kind of line
        return io::no_cause;
    }
};

// Read from a source in its blocks (the smallest a source takes, filled a
// few bytes at a time), a scene is the one its whole text gives: lines cut
// across blocks, a line longer than a block, CR LF ends, a last line
// without an end, a NUL, a count line that lies about its list.
TEST(SceneReader, ASourceReadInBlocksGivesWhatItsWholeTextGives) {
    // The second input continues the first, whose material blocks are still open. It claims
    // 2147483647 vertices and lists two, out of order, and its name of 3000 characters makes one
    // very long line.
    std::vector<std::string> inputs = {
        grouped,
        std::string(grouped) + "*GEOMOBJECT {\n*NODE_NAME \"" + std::string(3000, 'n') + "\"\n*MESH {\n" +
            "*MESH_NUMVERTEX 2147483647\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 1\t1\t2\t3\r\n" +
            "*MESH_VERTEX 0\t4\t5\t6\r\n}\n*MESH_NUMTVFACES 99999999\n}\n\"quoted { brace\"\n*MESH_VERTEX 7",
        std::string("*3DSMAX_ASCIIEXPORT 200\n*GEOMOBJECT {\n*NODE_NAME \"a\0b\"\n}\n", 45),
    };
    // The corpus is optional: without a directory at that path, only the inputs above are read.
    if (std::string corpus = FACETOR_CORPUS; !corpus.empty() && std::filesystem::is_directory(corpus)) {
        for (const auto& e : std::filesystem::directory_iterator(corpus)) {
            // Binary mode keeps CR LF ends as they are, so the reader gets the file's own bytes.
            std::ifstream in(e.path(), std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    for (const std::string& text : inputs) {
        SCOPED_TRACE(text.substr(0, 80));
        // The reference reading has watching off, as the streamed one below has. The other options
        // are at their defaults in both, so the way the bytes arrive is the only thing that
        // varies.
        const Scene from_text = read(text, false);
        // The total size is an optional hint to read_scene, as a pipe has none to give, and the
        // result must not depend on it.
        for (const bool size_known : {true, false}) {
            // Built anew for each round, because the previous round has consumed its text.
            Trickle trickle{text};
            io::ByteSource source;
            ASSERT_EQ(source.open_reader({&Trickle::read, &trickle}, io::ByteSource::min_block), io::no_cause);
            Scene streamed;
            std::string error;
            ReadOptions options;
            options.watch_facetor = false;
            ASSERT_TRUE(read_scene(source, options, streamed, error,
                                   size_known ? std::optional<std::uint64_t>(text.size()) : std::nullopt))
                << error;
            EXPECT_EQ(spelled(streamed), spelled(from_text));
        }
    }
}

// A source whose read fails says so, and the reading fails.
TEST(SceneReader, AFailedReadFailsTheReading) {
    // Captures nothing, so it can serve as a plain function pointer for the reader, and the
    // context beside it can be null.
    const auto failing = [](void*, char*, std::size_t, std::size_t& got) {
        got = 0;
        return io::Cause{EIO};
    };
    io::ByteSource source;
    // Opening succeeds, so the error has to come out of read_scene itself.
    ASSERT_EQ(source.open_reader({failing, nullptr}), io::no_cause);
    Scene scene;
    std::string error;
    ReadOptions options;
    options.watch_facetor = false;
    EXPECT_FALSE(read_scene(source, options, scene, error));
    // An rfind limited to position 0 is a test for a prefix. What follows is the description of
    // the cause, whose wording depends on the system.
    EXPECT_EQ(error.rfind("a read failed: ", 0), 0u) << error;
    io::ByteSource closed;
    // This source was never opened. The error string still holds the first failure, and the exact
    // comparison below shows that it is replaced and not added to.
    EXPECT_FALSE(read_scene(closed, options, scene, error));
    EXPECT_EQ(error, "cannot open it");
}

TEST(SceneReader, HostileTextIsReadAsFarAsItGoesWithoutCrashing) {
    // The sixth entry is read again by its index, 5, after the loop, so new inputs belong at the
    // end. The length 23 given with one of them keeps its NUL and the text behind it, which a
    // plain literal would cut off.
    const std::string inputs[] = {
        "",
        "}",
        "{",
        "}}}}\n{{{{\n",
        std::string(100000, '{'),
        "*GEOMOBJECT {\n*MESH {\n*MESH_NORMALS {\n"
        "*MESH_VERTEXNORMAL 0 1 2 3\n",
        "*GEOMOBJECT {\n*MESH {\n*MESH_NUMFACES 2147483647\n*MESH_FACE_LIST {\n"
        "*MESH_FACE 2147483646: A: 2147483647 B: -2147483648 C: 0 AB: 0 BC: 0 CA: 0 *MESH_SMOOTHING 99,-1,,\n",
        std::string("*GEOMOBJECT {\n\0*MESH {\n", 23),
        "*MATERIAL_LIST {\n*MATERIAL 0 {\n*SUBMATERIAL 0 {\n"
        "*SUBMATERIAL 0 {\n*MAP_X {\n*BITMAP \"unclosed\n"};
    // Only success is required here: broken text is no reading error, even with a face count of
    // 2147483647 and a single face line behind it.
    for (const std::string& text : inputs) {
        Scene scene;
        std::string error;
        EXPECT_TRUE(read_scene_text(text, ReadOptions{true, false}, scene, error)) << error;
    }
    // A vertex normal with no face normal before it is Q3Map2's per-vertex
    // form; the three blocks left open are each warned of at their line.
    const Scene normals = read(inputs[5], false);
    ASSERT_EQ(normals.nodes.size(), 1u);
    ASSERT_EQ(normals.nodes[0].mesh.vertex_normals.size(), 1u);
    // The line "0 1 2 3" is the vertex number 0 and then the normal, so z is 3.
    EXPECT_EQ(normals.nodes[0].mesh.vertex_normals[0].normal.z, 3.0f);
    ASSERT_EQ(normals.warnings.size(), 3u);
    for (std::uint64_t line = 1; line <= 3; ++line) {
        EXPECT_EQ(normals.warnings[line - 1].line, line);
        EXPECT_NE(normals.warnings[line - 1].text.find("never closed"), std::string::npos);
    }
}

}  // namespace
}  // namespace facetor::scene

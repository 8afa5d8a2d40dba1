// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <limits>

#include "model/mesh_model.hpp"

namespace {

using namespace facetor::model;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

bool all_zero(const MeshFace& f) {
    return f.Pt1 == 0 && f.Pt2 == 0 && f.Pt3 == 0 && f.S1 == 0 && f.T1 == 0 && f.S2 == 0 && f.T2 == 0 && f.S3 == 0 &&
           f.T3 == 0 && f.N1 == 0 && f.N2 == 0 && f.N3 == 0;
}

TEST(MeshModel, SizingGivesZeroedArraysAndLeavesTheOtherAlone) {
    MeshModel model;
    ASSERT_EQ(model.NumVerts, 0);
    ASSERT_EQ(model.NumFaces, 0);
    ASSERT_TRUE(size_vertex_array(model, 3));
    ASSERT_TRUE(size_face_array(model, 2));
    ASSERT_TRUE(store_vertex(model, 1, 1, 2, 3));
    ASSERT_TRUE(store_face_corners(model, 0, 4, 5, 6, 1, 1, 0));

    // A second vertex count starts the vertices afresh and keeps the faces.
    ASSERT_TRUE(size_vertex_array(model, 5));
    EXPECT_EQ(model.NumVerts, 5);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(model.Verts[i].X, 0);
        EXPECT_EQ(model.Verts[i].Y, 0);
        EXPECT_EQ(model.Verts[i].Z, 0);
    }
    EXPECT_EQ(model.Faces[0].Pt1, 4);
    EXPECT_TRUE(all_zero(model.Faces[1]));

    ASSERT_TRUE(size_face_array(model, 2));
    EXPECT_TRUE(all_zero(model.Faces[0]));
    release_mesh_arrays(model);
    EXPECT_EQ(model.NumVerts, 0);
    EXPECT_EQ(model.NumFaces, 0);
    EXPECT_EQ(model.Verts, nullptr);
    EXPECT_EQ(model.Faces, nullptr);
}

// A count line that gives an array the size it already has keeps its block
// and clears it: every element reads zero again, however the previous
// array was filled (densely, in a few places, in many scattered places, on
// pages big and small), and the other array is left alone.
TEST(MeshModel, ACountOfTheSameSizeGivesZeroedArraysAgain) {
    struct Case {
        const char* what;
        std::int32_t count;
        std::int32_t step;  // every step-th element stored
    };
    const Case cases[] = {
        {"small, filled", 1000, 1},
        {"large, filled", 3000000, 1},
        {"large, three entries", 3000000, 1000000},
        {"large, 200 scattered entries", 3000000, 15000},
        {"large, every page", 3000000, 341},
        {"108 MB, an entry past the first 64 MiB", 9000000, 3000000},
    };
    for (const auto& c : cases) {
        MeshModel model;
        ASSERT_TRUE(size_face_array(model, 2));
        ASSERT_TRUE(store_face_corners(model, 1, 7, 8, 9, 1, 0, 1));
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(size_vertex_array(model, c.count)) << c.what;
            ASSERT_EQ(model.NumVerts, c.count);
            // Only stored elements could read anything but zero; reading the
            // others would touch their pages, which the clearing must not
            // need.
            std::int64_t nonzero = 0;
            for (std::int32_t i = 0; i < c.count; i += c.step) {
                for (std::int32_t j = i; j < i + 3 && j < c.count; ++j) {
                    const MeshVertex& v = model.Verts[static_cast<std::size_t>(j)];
                    nonzero += v.X != 0 || v.Y != 0 || v.Z != 0;
                }
            }
            EXPECT_EQ(nonzero, 0) << c.what << ", round " << round;
            for (std::int32_t i = round; i < c.count; i += c.step) store_vertex(model, i, 1, 2, 3);
        }
        EXPECT_EQ(model.Faces[1].Pt1, 7) << c.what;
    }
}

TEST(MeshModel, NegativeCountIsTakenAsZero) {
    MeshModel model;
    ASSERT_TRUE(size_vertex_array(model, 4));
    EXPECT_TRUE(size_vertex_array(model, -3));
    EXPECT_EQ(model.NumVerts, 0);
    EXPECT_EQ(model.Verts, nullptr);
    EXPECT_TRUE(size_face_array(model, int_min));
    EXPECT_EQ(model.NumFaces, 0);
}

TEST(MeshModel, CountThatCannotBeAllocatedFailsAndLeavesThatSideEmpty) {
    MeshModel model;
    ASSERT_TRUE(size_face_array(model, 2));
    // 2147483647 faces of 48 bytes are about 103 GB.
    EXPECT_FALSE(size_face_array(model, int_max));
    EXPECT_EQ(model.NumFaces, 0);
    EXPECT_EQ(model.Faces, nullptr);
}

TEST(MeshModel, StoresOutsideTheArraysChangeNothing) {
    MeshModel model;
    // Before any count line every index is outside.
    EXPECT_FALSE(store_vertex(model, 0, 1, 1, 1));
    EXPECT_FALSE(store_face_corners(model, 0, 1, 1, 1, 1, 1, 1));
    EXPECT_FALSE(store_face_texture(model, 0, {1, 1}, {1, 1}, {1, 1}));

    ASSERT_TRUE(size_vertex_array(model, 2));
    ASSERT_TRUE(size_face_array(model, 2));
    for (std::int32_t index : {-1, 2, int_max, int_min}) {
        EXPECT_FALSE(store_vertex(model, index, 9, 9, 9)) << index;
        EXPECT_FALSE(store_face_corners(model, index, 9, 9, 9, 9, 9, 9)) << index;
        EXPECT_FALSE(store_face_texture(model, index, {9, 9}, {9, 9}, {9, 9})) << index;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(model.Verts[i].X, 0);
        EXPECT_TRUE(all_zero(model.Faces[i]));
    }
}

TEST(MeshModel, FaceListsFillDisjointFields) {
    MeshModel model;
    ASSERT_TRUE(size_face_array(model, 1));
    ASSERT_TRUE(store_face_texture(model, 0, {0.5f, 0.25f}, {1, 0}, {0, 1}));
    ASSERT_TRUE(store_face_corners(model, 0, 7, 8, 9, 1, 0, 1));
    const MeshFace& f = model.Faces[0];
    EXPECT_EQ(f.Pt1, 7);
    EXPECT_EQ(f.Pt3, 9);
    EXPECT_EQ(f.N1, 1);
    EXPECT_EQ(f.N2, 0);
    EXPECT_EQ(f.S1, 0.5f);
    EXPECT_EQ(f.T1, 0.25f);
    EXPECT_EQ(f.T3, 1.0f);
}

TEST(TextureVertexTable, HoldsIndicesZeroTo4095AndReadsZeroOutside) {
    TextureVertexTable table;
    EXPECT_TRUE(store_texture_vertex(table, 4095, 0.5f, 0.75f));
    EXPECT_EQ(texture_vertex(table, 4095).S, 0.5f);
    EXPECT_EQ(texture_vertex(table, 4095).T, 0.75f);
    EXPECT_TRUE(store_texture_vertex(table, 0, 0.25f, 0.125f));
    EXPECT_EQ(texture_vertex(table, 0).S, 0.25f);
    for (std::int32_t index : {4096, -1, int_max, int_min}) {
        EXPECT_FALSE(store_texture_vertex(table, index, 9, 9)) << index;
        EXPECT_EQ(texture_vertex(table, index).S, 0) << index;
        EXPECT_EQ(texture_vertex(table, index).T, 0) << index;
    }
    // Each table is its own: another run's starts at zero.
    const TextureVertexTable other;
    EXPECT_EQ(texture_vertex(other, 4095).S, 0);
}

}  // namespace

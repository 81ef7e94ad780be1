// The OBJ plug-in's reader on small texts: fanning, normals, materials and
// the refusals of damaged input.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ObjReader.h"

namespace {

// A failed parse is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with whatever the model holds, so tests assert the group or
// triangle count before they index into it.
obj::Model Parse(const std::string &text, const std::vector<obj::Material> &materials = {}) {
    obj::Model model;
    std::string error;
    EXPECT_TRUE(obj::ParseObj(text.data(), text.size(), materials, model, error)) << error;
    return model;
}

// The one face uses all four ways to write a corner: 1/1/1 with everything, 2 with a position
// alone, 3/1 with a coordinate and 4//1 with a normal.
TEST(ObjReaderTest, AQuadFansIntoTwoTrianglesWithTheFileOrFaceNormals) {
    const std::string text = "mtllib a.mtl\n"
                             "v 0 0 0\nv 2 0 0\nv 2 3 0\nv 0 3 -1.5\n"
                             "vt 0.25 0.5\nvn 0 0 -1\n"
                             "f 1/1/1 2 3/1 4//1\n";
    const obj::Model model = Parse(text);
    ASSERT_EQ(model.groups.size(), 1u);
    const obj::Group &group = model.groups[0];
    // (1, 2, 3) and (1, 3, 4).
    const std::vector<float> positions = {0, 0, 0, 2, 0, 0, 2, 3, 0, 0, 0, 0, 2, 3, 0, 0, 3, -1.5f};
    EXPECT_EQ(group.positions, positions);
    // Corners without a normal take their triangle's: (0, 0, 1) for the first.
    const std::vector<float> normals = {0, 0, -1, 0, 0, 1, 0, 0, 1};
    // Only the first triangle is compared in full. Floats 9 to 11 are the first corner of the
    // second triangle, which is vertex 1 again and so brings the file's normal with it.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(group.normals[i], normals[i]) << i;
    EXPECT_FLOAT_EQ(group.normals[9], 0.0f);
    EXPECT_FLOAT_EQ(group.normals[11], -1.0f);
    // Corners that name no coordinate get (0, 0), which keeps two floats for every vertex.
    const std::vector<float> coordinates = {0.25f, 0.5f, 0, 0, 0.25f, 0.5f,
                                            0.25f, 0.5f, 0.25f, 0.5f, 0, 0};
    EXPECT_EQ(group.texCoords, coordinates);
    EXPECT_EQ(model.TriangleCount(), 2u);
    // The lowest z of -1.5 comes from vertex 4 alone.
    const float min[3] = {0, 0, -1.5f}, max[3] = {2, 3, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.min[i], min[i]) << i;
        EXPECT_EQ(model.max[i], max[i]) << i;
    }
}

TEST(ObjReaderTest, NegativeIndicesCountFromTheLastVertex) {
    // With three vertices read so far, -3 is the first and -1 the third, so this equals f 1 2 3.
    const obj::Model model = Parse("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n");
    ASSERT_EQ(model.TriangleCount(), 1u);
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(model.groups[0].positions, positions);
}

TEST(ObjReaderTest, UsemtlGroupsTrianglesByMaterial) {
    std::vector<obj::Material> materials(2);
    materials[0].name = "red";
    materials[1].name = "blue";
    // Five triangles: one before any usemtl, two blue, one under the unknown name, one blue again.
    // The second "usemtl blue" adds to the existing group, so blue ends with 3 x 9 floats, and the
    // unused red makes no group.
    const obj::Model model = Parse("v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                   "f 1 2 3\nusemtl blue\nf 1 2 3\nf 1 2 3\n"
                                   "usemtl none\nf 1 2 3\nusemtl blue\nf 3 2 1\n",
                                   materials);
    ASSERT_EQ(model.groups.size(), 2u);
    // Before any usemtl and under an unknown name: the default material.
    EXPECT_EQ(model.groups[0].material, -1);
    EXPECT_EQ(model.groups[0].positions.size(), 2u * 9);
    EXPECT_EQ(model.groups[1].material, 1);
    EXPECT_EQ(model.groups[1].positions.size(), 3u * 9);
}

TEST(ObjReaderTest, TheSurveyFindsLibrariesAndSizes) {
    // The blanks around first.mtl must not end up in the name. The face has five corners, which
    // fan into 5 - 2 = 3 triangles.
    const std::string text = "# a model\nmtllib  first.mtl \nv 1 2 3\nv 1 2 3\nvt 0 0\n"
                             "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nusemtl m\nf 1 2 1 2 1\nmtllib second.mtl\n";
    const obj::Survey survey = obj::SurveyObj(text.data(), text.size());
    EXPECT_EQ(survey.materialLibraries, (std::vector<std::string>{"first.mtl", "second.mtl"}));
    EXPECT_EQ(survey.positions, 2u);
    EXPECT_EQ(survey.texCoords, 1u);
    EXPECT_EQ(survey.normals, 3u);
    // The count is asserted first because at() throws for a missing key.
    ASSERT_EQ(survey.trianglesByMaterial.count("m"), 1u);
    EXPECT_EQ(survey.trianglesByMaterial.at("m"), 3u);
}

// Each text breaks one rule and must both fail and leave a message. The value 1e39 is a valid
// double but lies above the largest float, about 3.4e38, so the range has to be checked as a
// float.
TEST(ObjReaderTest, DamagedTextsAreRefused) {
    const char *cases[] = {
        "v 0 0 0\nv 1 0 0\nf 1 2 3\n",      // index beyond the vertices
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", // index 0
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2 2 3\n", // no such coordinate
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//4 2 3\n", // no such normal
        "v 0 zero 0\n",                        // no number
        "v 0 0\n",                             // too few
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3x\n", // trailing letters
        "v 1e39 0 0\n",                        // not finite as a float
    };
    for (const char *text : cases) {
        // Fresh for each case, so a message from an earlier text cannot pass for this one's.
        obj::Model model;
        std::string error;
        EXPECT_FALSE(obj::ParseObj(text, std::strlen(text), {}, model, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// An empty result means refused. Backslashes become slashes in a kept name, a path that climbs out
// or starts at a root or drive is dropped, and two dots count as a step up only when they are a
// whole path part: a..b.png stays.
TEST(ObjReaderTest, OnlyNamesInsideTheModelsFolderAreKept) {
    const std::pair<const char *, const char *> cases[] = {
        {"tex/a.png", "tex/a.png"}, {"tex\\a.png", "tex/a.png"}, {"../a.png", ""},
        {"tex/../../a.png", ""},    {"/etc/passwd", ""},         {"C:/a.png", ""},
        {"", ""},                   {"a..b.png", "a..b.png"},
    };
    for (const auto &[name, kept] : cases)
        EXPECT_EQ(obj::ContainedRelativePath(name), kept) << name;
}

} // namespace

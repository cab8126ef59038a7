// The wave controller: heights from the tick and the tile, the stops for
// periods, heights and wavelengths it cannot run with, the face table's
// eight places, and its normals against a brute-force oracle.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "engine/controllers/kinds/WaveController.h"
#include "engine/foundation/render/RenderRecords.h"
#include "tests/engine/controllers/kinds/KindScene.h"

using namespace VokD3D;
using voktest::KindScene;
using voktest::PartRecipe;

namespace {

// A grid of n x n vertices one unit apart from (x0, z0), two triangles a
// cell.
PartRecipe Grid(int n, float x0 = 0, float z0 = 0) {
    PartRecipe r;
    r.name = "water";
    // Rows run along z and columns along x, so the vertex in column i of row j has the index j * n
    // + i. The face loops below rely on it.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) r.vertices.push_back({x0 + i, 0, z0 + j});
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // For n = 3 the first cell has a = 0, b = 1, c = 3, d = 4 and gives the faces {0, 3,
            // 1} and {1, 3, 4}, which share the edge from b to c and wind the same way.
            const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            r.faces.push_back({a, c, b});
            r.faces.push_back({b, c, d});
        }
    return r;
}

// A fan of `count` triangles round vertex 0.
PartRecipe Fan(int count) {
    PartRecipe r;
    r.name = "fan";
    r.vertices.push_back({0, 0, 0});
    for (int i = 0; i <= count; ++i) {
        // The circle is cut into count + 1 parts and one stays open: a fan of 3 has rim points at
        // 0, 90, 180 and 270 degrees and no face between the last and the first.
        const float a = 6.2831853f * i / (count + 1);
        r.vertices.push_back({std::cos(a), 0, std::sin(a)});
    }
    // Vertex 0 is in all the faces, so its entry in the face table meets exactly count of them, in
    // the order 0, 1, 2 and so on.
    for (int i = 0; i < count; ++i) r.faces.push_back({0, i + 2, i + 1});
    return r;
}

// One part with a bound wave controller. The settings go in before SetControlObject, and the null
// file name leaves them as they are. Moving the tick and calling PreUpdate is left to the test.
struct Rippled {
    explicit Rippled(const PartRecipe& part, float period, float height, float wavelength) {
        e = s.Add({part}, "water.tga");
        c = new WaveController;
        c->SetParam(period, height, wavelength);
        c->SetControlObject(e, nullptr);
        EXPECT_TRUE(e->SetController(c));
    }
    Vector3 Position(int i) {
        const float* p = e->GetSubEntity(0)->GetVertexBuffer();
        return Vector3(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
    }
    KindScene s;
    Entity* e;
    WaveController* c;
};

TEST(WaveController, HeightsRepeatEveryTile) {
    // Wavelength 10, height 2, period 1 s; at tick 250 the phase is 2.5.
    struct Case {
        Vector3 vertex;
        uint32_t tick;
        float y;
    } cases[] = {
        {{3, 0, 4}, 0, 0},      {{3, 0, 4}, 250, -2}, {{13, 0, 4}, 250, -2},
        {{-13, 0, 4}, 250, -2}, {{0, 0, 0}, 250, 2},  {{0, 0, 0}, 1250, 2},
    };
    // The vertex (3, 4) lies 5 from the origin, and sin(2 pi (5 + 2.5) / 10) = -1 times the height
    // 2 gives -2. Moving x by one wavelength to 13 changes nothing, -13 stands for -3 at the same
    // distance, and tick 1250 is 250 again after one period of 1000 ms.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tick);
        PartRecipe part;
        part.name = "one";
        // The other two vertices are there to make a face; the heights are checked at vertex 0.
        part.vertices = {k.vertex, {k.vertex.x + 1, 0, k.vertex.z}, {k.vertex.x, 0, k.vertex.z + 1}};
        part.faces = {{0, 2, 1}};
        Rippled r(part, 1.0f, 2.0f, 10.0f);
        r.s.tick = k.tick;
        r.e->PreUpdate(0.0f);
        EXPECT_NEAR(r.Position(0).y, k.y, 1e-4f);
        // The wave moves vertices up and down, so x and z must come through exactly, without a
        // tolerance.
        EXPECT_EQ(r.Position(0).x, k.vertex.x);
        EXPECT_EQ(r.Position(0).z, k.vertex.z);
        // The same height asked of the static function directly. The two zeros are the node's x
        // and z, which the normals test below sets to 1.5 and 0.25.
        EXPECT_NEAR(WaveController::WaveHeight(k.vertex.x, k.vertex.z, 0, 0, k.tick, 1.0f, 2.0f, 10.0f), k.y, 1e-4f);
    }
}

TEST(WaveController, SettingsItCannotRunWithLeaveTheMeshAsItIs) {
    struct Case {
        const char* what;
        float period, height, wavelength;
    } cases[] = {
        {"period 0", 0, 1, 5},
        {"height 0", 1, 0, 5},
        // Under a millisecond the tick modulo would divide by zero.
        {"a period under 1 ms", 0.0005f, 1, 5},
        {"wavelength 0", 1, 1, 0},
        {"a negative period", -1, 1, 5},
        {"a period too long for the tick", 3e9f, 1, 5},
    };
    // The last case is 3e12 ms, far past the 4.29e9 that a 32-bit tick can hold. The half
    // millisecond of the third truncates to 0.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The offset of the grid and the tick of 123 keep a running wave of period 1, height 1 and
        // wavelength 5 off zero at these vertices, so flat heights mean that the update was
        // stopped.
        Rippled r(Grid(3, 0.3f, 0.7f), k.period, k.height, k.wavelength);
        r.s.tick = 123;
        r.e->PreUpdate(0.0f);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(r.Position(i).y, 0.0f);
    }
}

TEST(WaveController, AVertexKeepsAtMostEightTriangles) {
    struct Case {
        int triangles;
        std::vector<int> kept;
    } cases[] = {{3, {0, 1, 2}}, {8, {0, 1, 2, 3, 4, 5, 6, 7}}, {9, {8}}, {10, {8, 9}}};
    // Faces come in index order and fill eight places. The ninth starts the list again from the
    // front, so nine triangles leave face 8 alone and ten leave faces 8 and 9.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.triangles);
        Rippled r(Fan(k.triangles), 1.0f, 1.0f, 5.0f);
        r.e->PreUpdate(0.0f);
        const WaveController::FaceEntry& e = r.c->GetFaceTable()[0];
        // The places past count may hold faces from before the list started again, so the
        // comparison takes the first count entries.
        EXPECT_EQ(std::vector<int>(e.faces, e.faces + e.count), k.kept);
    }
}

TEST(WaveController, NormalsMatchABruteForceOverTheFaces) {
    Rippled r(Grid(7, -3, -2), 2.0f, 0.7f, 3.5f);
    // The node's position goes into the wave, so it has to be set before PreUpdate computes the
    // heights.
    r.e->Translate(1.5f, 0, 0.25f);
    r.s.tick = 777;
    r.e->PreUpdate(0.0f);
    SubEntity* part = r.e->GetSubEntity(0);
    const SubMesh* sm = part->GetSubMesh();
    const float* p = part->GetVertexBuffer();
    const float* normals = part->GetNormalBuffer();
    auto at = [p](int v) { return Eigen::Vector3d(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]); };
    for (int v = 0; v < part->GetVertexCount(); ++v) {
        std::vector<int> faces;
        for (int f = 0; f < sm->m_nFaceCount; ++f)
            for (int c = 0; c < 3; ++c)
                if (sm->m_pFaces[f * 3 + c] == v) faces.push_back(f);
        // Only the faces after the last full set of eight count.
        const size_t from = faces.empty() ? 0 : (faces.size() - 1) / 8 * 8;
        // (size - 1) / 8 * 8 gives 0 for up to eight faces and 8 for nine to sixteen. In this grid
        // a vertex touches at most six, so the whole list counts.
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        for (size_t i = from; i < faces.size(); ++i) {
            const uint16_t* f = sm->m_pFaces + faces[i] * 3;
            sum += (at(f[1]) - at(f[0])).cross(at(f[2]) - at(f[0])).normalized();
            // Normalizing after each face makes the order matter, since a later face weighs more
            // than an earlier one. The oracle therefore has to go through the faces by rising
            // index, as the table does.
            sum.normalize();
        }
        SCOPED_TRACE(v);
        EXPECT_NEAR(normals[v * 3], sum.x(), 1e-4);
        EXPECT_NEAR(normals[v * 3 + 1], sum.y(), 1e-4);
        EXPECT_NEAR(normals[v * 3 + 2], sum.z(), 1e-4);
        // And the heights are the wave's at the moved node.
        const Vector3 source(sm->m_geometry.positions[v * 3], 0, sm->m_geometry.positions[v * 3 + 2]);
        // The height is worked out from the mesh's resting x and z plus the node's offset, not
        // from the moved buffer.
        EXPECT_NEAR(p[v * 3 + 1], WaveController::WaveHeight(source.x, source.z, 1.5f, 0.25f, 777, 2.0f, 0.7f, 3.5f),
                    1e-5f);
    }
}

TEST(WaveController, BindingReadsTheFileAndStopsDepthWrites) {
    struct Case {
        const char* what;
        const char* text;
        float period, height, wavelength;
        bool tables;
    } cases[] = {
        {"every key", "[Wave]\nWaveT=2\nWaveH=0.5\nWaveW=4\n", 2, 0.5f, 4, true},
        {"keys in order only", "[Wave]\nWaveH=0.5\nWaveT=2\n", 0, 0.5f, 0, true},
        {"a missing file ends the binding", nullptr, 1, 1, 1, false},
    };
    // In the second case the file has WaveH ahead of WaveT, and the period comes out as 0 although
    // the file says 2. WaveW is not in the file and comes out as 0 too, not as the 1 set before.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KindScene s;
        Entity* e = s.Add({Grid(3)}, "water.tga");
        WaveController c;
        // Ones in all three settings tell the outcomes apart: a file that opens overwrites them, a
        // file that does not leaves them standing.
        c.SetParam(1, 1, 1);
        const std::string file = k.text ? s.Params("wave.ini", k.text) : "absent.ini";
        c.SetControlObject(e, file.c_str());
        EXPECT_EQ(c.GetPeriod(), k.period);
        EXPECT_EQ(c.GetHeight(), k.height);
        EXPECT_EQ(c.GetWavelength(), k.wavelength);
        EXPECT_EQ(!c.GetFaceTable().empty(), k.tables);
        // The depth setting goes with the face table: where the binding ends early, neither is
        // touched and the material keeps its 2.
        EXPECT_EQ(e->GetMaterialAt(0)->depthWrite, k.tables ? 1 : 2);
        std::unique_ptr<IController> copy(c.Clone(e));
        // The copy belongs to the caller. It has to carry the settings of the bound controller,
        // whether they came from the file or from SetParam.
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(static_cast<WaveController*>(copy.get())->GetWavelength(), k.wavelength);
    }
}

}  // namespace

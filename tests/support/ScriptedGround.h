// A display whose ground answers come from functions a test sets: scene and
// terrain heights, normals, water, route and flight tests. Every call is
// journaled by the recording display underneath (FakeDisplay::calls); an
// operation without a function answers the interface's failure value.
#pragma once
#include <functional>

#include "tests/support/FakeDisplay.h"

namespace voktest {

class ScriptedGround : public FakeDisplay {
public:
    // (x, z, start height, out y): the surface below the start height.
    std::function<bool(float, float, float, float&)> sceneY;
    std::function<bool(float, float, float&)> terrainY;
    // (x, z, start height, out normal).
    std::function<bool(float, float, float, VokD3D::Vector3&)> sceneNormal;
    // (x, y, z, out ground, out surface, out kind).
    std::function<bool(float, float, float, float&, float&, int&)> specialInfo;
    // (from x, y, z, in/out target x, target y, in/out target z).
    std::function<int(float, float, float, float&, float, float&)> routeBlocked;
    // (jump start y, jump height, from x, y, z, in/out point x, y, z).
    std::function<int(float, float, float, float, float, float&, float&, float&)> flyToTarget;
    // (from x, y, z, to x, y, z, step height).
    std::function<int(float, float, float, float, float, float, float)> walkPass;

    bool GetSceneY(float x, float z, float& y, VokD3D::Entity*& hit, float start) override {
        const bool base = FakeDisplay::GetSceneY(x, z, y, hit, start);
        return sceneY ? sceneY(x, z, start, y) : base;
    }
    bool GetTerrainY(float x, float z, float& y) override {
        const bool base = FakeDisplay::GetTerrainY(x, z, y);
        return terrainY ? terrainY(x, z, y) : base;
    }
    bool GetSceneNormal(float x, float z, VokD3D::Vector3* n, VokD3D::Entity*& hit, float start) override {
        const bool base = FakeDisplay::GetSceneNormal(x, z, n, hit, start);
        return sceneNormal && n ? sceneNormal(x, z, start, *n) : base;
    }
    bool GetSpecialInfo(float x, float y, float z, float& g, float& s, int& kind) override {
        const bool base = FakeDisplay::GetSpecialInfo(x, y, z, g, s, kind);
        return specialInfo ? specialInfo(x, y, z, g, s, kind) : base;
    }
    int DoesRouteBlocked(float x, float y, float z, float& tx, float ty, float& tz, float a, float b, float c, float d,
                         bool e) override {
        const int base = FakeDisplay::DoesRouteBlocked(x, y, z, tx, ty, tz, a, b, c, d, e);
        return routeBlocked ? routeBlocked(x, y, z, tx, ty, tz) : base;
    }
    int FlyToTarget(float startY, float h, float x, float y, float z, float& px, float& py, float& pz, float& ox,
                    float& oy, float& oz, float a, float b, float c, bool e) override {
        const int base = FakeDisplay::FlyToTarget(startY, h, x, y, z, px, py, pz, ox, oy, oz, a, b, c, e);
        return flyToTarget ? flyToTarget(startY, h, x, y, z, px, py, pz) : base;
    }
    int WalkPassToTarget(float x, float y, float z, float tx, float ty, float tz, float step) override {
        const int base = FakeDisplay::WalkPassToTarget(x, y, z, tx, ty, tz, step);
        return walkPass ? walkPass(x, y, z, tx, ty, tz, step) : base;
    }
};

}  // namespace voktest

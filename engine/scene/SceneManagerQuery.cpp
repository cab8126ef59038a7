// Small services of the scene manager: world points on the screen, the size
// measure of the cut rules, a free spot in a rectangle, screenshots, the
// scene position and the two cut tables.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Math.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "platform/PathResolver.h"
#include "platform/Random.h"

namespace VokD3D {

// Projects through the first camera in the list that is not two-dimensional; later ones are not
// consulted. False means no such camera, no driver or a point that camera does not see, and then
// sx and sy keep their old values.
bool SceneManager::WorldToScreen(float x, float y, float z, int& sx, int& sy) {
    Camera* camera = nullptr;
    for (Camera* c : m_cameras)
        if (c && !c->IsTwoDimensional()) {
            camera = c;
            break;
        }
    if (!camera || !m_driver) return false;
    // Comes first because the visibility test and both matrices below are read from the camera
    // after this update.
    camera->UpdateView();
    const Vector3 point(x, y, z);
    if (!camera->IsPointVisible(point)) return false;
    const Matrix4 m = camera->GetProjectionMatrix().concatenate(camera->GetViewMatrix());
    const float v[4] = {x, y, z, 1.0f};
    float out[4];
    for (int r = 0; r < 4; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3] * v[3];
    float px = out[0], py = out[1];
    if (out[3] != 0.0f) {
        px /= out[3];
        py /= out[3];
    }
    // The projection looks along +z, so w is negative in front of the eye:
    // the division mirrors x and y, and the formula mirrors them back.
    unsigned long width = 0, height = 0;
    m_driver->GetDisplayMode(m_driver->GetCurrentWindow(), &width, &height, nullptr, nullptr, nullptr);
    const float W = float(width), H = float(height);
    // With a width of 800, px = 0 lands at 400 and px = 0.5 at 800 - 800 * 1.5 / 2 = 200, left of
    // the middle.
    sx = int(W - W * (px + 1.0f) / 2.0f);
    sy = int(H - H * (1.0f - py) / 2.0f);
    // A point outside the display still returns true, so callers have to look for -1 as well as
    // for false.
    if (sx < 0 || float(sx) > W || sy < 0 || float(sy) > H) sx = sy = -1;
    return true;
}

// The measure is the longest edge of the object's box, not an area: a box of 2 x 5 x 3 gives 5.
// The vector argument plays no part, and a missing object or a null box gives 0.
float SceneManager::CalcProjArea(RenderObject* object, Vector3) {
    if (!object) return 0.0f;
    const AxisAlignedBox& box = object->GetBox();
    if (box.IsNull()) return 0.0f;
    const Vector3 size = box.GetMax() - box.GetMin();
    return std::max({size.x, size.y, size.z});
}

void SceneManager::GetEmptyPosition(float x, float z, float width, float depth, float& outX, float& outZ) {
    if (m_searcher.IsInitialized()) {
        // The two buffers take turns: each blocker reads the free rectangles from one and writes
        // the new set to the other, then current flips. In these rectangles y and height carry z
        // and depth.
        std::vector<SRect> buffers[2] = {std::vector<SRect>(Math::kMaxFreeRects),
                                         std::vector<SRect>(Math::kMaxFreeRects)};
        int current = 0, count = 1, found = 0;
        buffers[0][0] = SRect(x, z, width, depth);
        const float xs[4] = {x, x + width, x + width, x};
        const float zs[4] = {z, z, z + depth, z + depth};
        for (RenderObject* o = m_searcher.FindFirst(0, 4, xs, zs); o; o = m_searcher.FindNext()) {
            const SSearchNode* record = o->GetSearchNode();
            if (!record) continue;
            ++found;
            const SRect blocker(record->x, record->z, record->width, record->depth);
            count = Math::InsertTriangle(blocker, count, buffers[current].data(), buffers[1 - current].data());
            current = 1 - current;
        }
        if (m_searcher.IsSearching()) m_searcher.FinishFind();
        // With no blocker found there is nothing to weigh, and the random spot below is used.
        if (found > 0) {
            const SRect* best = nullptr;
            float bestArea = 0.0f;
            for (int i = 0; i < count; ++i) {
                const SRect& r = buffers[current][i];
                const float area = r.width * r.height;
                // Strictly greater, so the first of equal areas wins and a rectangle without area
                // is not taken; best stays null when nothing is left.
                if (area > bestArea) {
                    bestArea = area;
                    best = &r;
                }
            }
            if (best) {
                outX = best->x + best->width / 2;
                outZ = best->y + best->height / 2;
                return;
            }
        }
    }
    // The remainders stay below 10, so the far edges are not reached: x = 100, width = 50 and k =
    // 9 give 145.
    const int k = vokplat::Rand() % 10;
    const int j = vokplat::Rand() % 10;
    outX = x + width * k * 0.1f;
    outZ = z + depth * j * 0.1f;
}

void SceneManager::ScreenShot(const char* name) {
    if (!m_driver) return;
    std::string file = name ? name : "";
    if (file.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "ScreenShot%d.bmp", 0);
        file = buffer;
    }
    // Names come from game scripts: short, relative, inside the folder.
    if (file.size() > 255 || !vokplat::IsConfinedRelative(file)) {
        PLog(0)->Output(5, LOG_ERROR, "screenshot name refused: not a file inside the screenshot folder");
        return;
    }
    // Without a configured folder, the current directory is the root.
    const std::string root = m_screenShotFolder.empty() ? std::string(".") : std::string(m_screenShotFolder);
    std::string path;
    if (!vokplat::ResolveUnderRoot(root, file, path)) {
        PLog(0)->Output(5, LOG_ERROR, "screenshot name refused: [%s] leaves the screenshot folder", file.c_str());
        return;
    }
    m_driver->ScreenShot(path.c_str());
}

bool SceneManager::FillCutK(int n, int value) {
    // An index outside 0 to kCutEntries - 1 is refused and leaves the table as it was.
    if (n < 0 || n >= kCutEntries) return false;
    m_cutK[n] = value;
    return true;
}

bool SceneManager::FillCutD(int n, int value) {
    if (n < 0 || n >= kCutEntries) return false;
    m_cutD[n] = value;
    return true;
}

}  // namespace VokD3D

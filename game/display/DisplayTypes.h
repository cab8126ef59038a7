// The value types the display interface passes: the pick result, the
// per-view rectangles, the value flags of a display object, and the names
// of records that later parts of the display define (display objects of
// instances, download entries), declared here so the interface can name
// them.
#pragma once
#include <cstdint>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/SceneTypes.h"
#include "engine/terrain/EnvironmentState.h"
#include "game/data/ResRecords.h"

namespace VokD3D {

class Entity;
class ITerrain;
struct SInstance;
// A display object bound to one attribute of an instance.
struct SEntityInstance;
// A display object waiting for its downloads (web mode).
struct SDownloadEntity;

// The runtime's run mode and keyword codes, declared with their underlying
// type so the display can pass them without depending on the runtime; the
// runtime's headers hold their values. Run mode 0 is the client.
enum ENetType : int32_t;
enum EKeyStr : int32_t;
constexpr ENetType kDisplayClientMode = static_cast<ENetType>(0);

// A device context of the original system; no operation here draws into one.
using HDC = void*;

// Which extent of a display object's box GetValue answers.
enum E_ENTITY_VALUE_FLAG : int32_t { EVF_WIDTH = 0, EVF_DEPTH = 1, EVF_HEIGHT = 2 };

// Coordinates that mean "no point" in pick results and scene queries.
constexpr float kNoPoint = 4294967296.0f;

// The result of the last pick (and of a shot test).
struct SPickInfo {
    int32_t nView = 0;                         // the view the pick succeeded in
    SEntityInstance* psEntityIns = nullptr;    // the display object hit
    char szName[260] = {};                     // the part name of the hit
    Vector3 vPoint{kNoPoint, kNoPoint, kNoPoint};       // where the object was hit
    Vector3 vScenePoint{kNoPoint, kNoPoint, kNoPoint};  // the scene point under the mouse
};

// One game view resolved against the window: the view's kind (2 shows a
// camera), its enabled flag, index and order, its rectangle in window pixels
// (left, top, width, height as the view record gives them) and the camera
// bound to it (-1 until one is).
struct SViewRect {
    int32_t kind = 0;
    int32_t enabled = 0;
    uint16_t index = 0;
    uint16_t order = 0;
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t camera = -1;
};

}  // namespace VokD3D

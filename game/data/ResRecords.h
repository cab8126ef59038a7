// The records of a game's resource (UGS), scene (GSC) and server (UGI)
// files, field by field. Byte offsets in the comments are those of the
// files; in memory the records are plain structures and are never laid
// over file bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace VokD3D {

constexpr int kFileNameBytes = 260;

// Renderer header (20 bytes in the file) and the extra data behind it.
struct SRenderer {
    uint32_t value0 = 0;       // 0, held
    uint8_t fullScreen = 0;    // 4: kept from the configuration, not the file
    uint8_t value5 = 0;        // 5, held
    uint16_t width = 0;        // 6: main-window width
    uint16_t height = 0;       // 8: main-window height
    uint8_t value10 = 0;       // 10, held
    uint16_t extraLength = 0;  // 12: bytes of extra data
    std::vector<uint8_t> extra;
};

struct SKeySetEntry {
    int32_t key = 0;  // a key name, mouse button, "nokey" or "anykey"
    uint32_t timeLow = 0;
    uint32_t timeHigh = 0;
    uint32_t value = 0;  // held
};

// 176 bytes.
struct SKeySet {
    static constexpr uint32_t kMaxKeys = 10;
    uint32_t trigger = 0;  // "up", "down", "dbclick" or "time"
    uint32_t timeStep = 0;
    uint32_t keyCount = 0;  // at most kMaxKeys
    SKeySetEntry keys[kMaxKeys];
    uint8_t noKeySwitch = 0;  // 172
};

// 20 bytes. 9999 in left/top/width/height means half the window.
struct SDIView {
    uint32_t kind = 0;
    uint32_t value = 0;
    uint16_t order = 0;
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Nothing in the file; the loader makes count records of {-1, -1}.
struct SSpace {
    int32_t value0 = -1;
    int32_t value1 = -1;
};

// 48 bytes.
struct SCamera {
    uint32_t kind = 0;  // "ortho" or "perspective"
    float farPlane = 0;
    float nearPlane = 0;
    float fov = 0;
    float unused = 0;
    float position[3] = {};
    float target[3] = {};
    uint32_t value = 0;
};

// 532 bytes.
struct SAnimation {
    char skeletonFile[kFileNameBytes] = {};
    char animationFile[kFileNameBytes] = {};
    float speed = 0;
    uint32_t value0 = 0;
    uint32_t value1 = 0;
};

// 596 bytes.
struct SEntity {
    uint16_t value0 = 0;            // 0, held
    uint16_t spaceIndex = 0;        // 2: into the space table
    uint8_t objGroupCopy = 0;       // 4
    uint8_t objGroup = 0;           // 5
    uint8_t value6 = 0;             // 6, held
    float offset[3] = {};           // 8
    uint32_t defaultAnimation = 0;  // 20: into the animation table; 0 and -1 none
    uint32_t value24 = 0;
    uint32_t value28 = 0;
    char file1[kFileNameBytes] = {};  // 32: sound, panel image or effect name
    uint32_t value292 = 0;
    char file2[kFileNameBytes] = {};  // 296: model, 3-D sound, terrain or effect
    float position[3] = {};           // 556
    float panelWidth = 0;             // 568
    float panelHeight = 0;            // 572
    uint32_t values576[4] = {};       // 576..588
    uint16_t value592 = 0;            // 592
    uint8_t cutType = 0;              // 594: cut type or sound track
};

// 56 bytes.
struct SLight {
    uint32_t values[6] = {};
    uint32_t ambient = 0;
    uint32_t diffuse = 0;
    uint32_t specular = 0;
    float attenuation[3] = {};
    float range = 0;
    uint32_t value52 = 0;
};

// 268 bytes.
struct SFont {
    char name[kFileNameBytes] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t style = 0;
};

// 92 bytes.
struct SUICtrl {
    uint32_t kind = 0;
    uint16_t left = 0, top = 0, right = 0, bottom = 0;
    char prefix[64] = {};
    uint32_t value76 = 0;
    uint32_t fontIndex = 0;  // into the font table
    uint16_t depth = 0;
    uint16_t lineCount = 0;
    uint16_t lineLength = 0;
};

// 576 bytes.
struct SSceneData {
    // Entity numbers from here on name scene entities (number - this).
    static constexpr uint32_t kSceneEntityBase = 10000;
    uint32_t entity = 0;  // 0
    uint8_t value4 = 0;
    uint8_t placement = 0;  // 5: 9 background, 11 space entity, else placed
    uint8_t objGroup = 0;   // 6
    uint8_t value7 = 0;
    float position[3] = {};  // 8
    float rotation[3] = {};  // 20
    float scale[3] = {};     // 32
    uint16_t percent = 0;    // 44
    uint8_t value46 = 0;
    uint8_t value47 = 0;
    char skeletonFile[kFileNameBytes] = {};   // 48
    char animationFile[kFileNameBytes] = {};  // 308
    float animationSpeed = 0;                 // 568
    uint32_t animationEffect = 0;             // 572
};

// Sizes of the records in the files.
constexpr uint32_t kRendererBytes = 20;
constexpr uint32_t kKeySetBytes = 176;
constexpr uint32_t kViewBytes = 20;
constexpr uint32_t kCameraBytes = 48;
constexpr uint32_t kAnimationBytes = 532;
constexpr uint32_t kEntityBytes = 596;
constexpr uint32_t kLightBytes = 56;
constexpr uint32_t kFontBytes = 268;
constexpr uint32_t kUICtrlBytes = 92;
constexpr uint32_t kSceneDataBytes = 576;
constexpr uint32_t kOldEntityBytes = 600;
constexpr uint32_t kOldSceneBytes = 56;
// The old scene section was read as count x 52 bytes.
constexpr uint32_t kOldSceneReadBytes = 52;

}  // namespace VokD3D

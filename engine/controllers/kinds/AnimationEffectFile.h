// The effect file of a skeletal action (".ECE"): timed parts (after-image,
// rump and point-light controller parts, particle emitters, sounds, light
// maps) and a table of ranges that cuts the action into linked segments.
// The file is read whole into plain values before anything is built, so a
// part whose objects cannot be made still leaves the stream in step, and a
// file with a fault builds nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/ParticleDefinition.h"

namespace VokD3D {

class CEffectParamterParser;

// Names of effect files are built in fields of this many bytes.
constexpr int kEffectFileNameSize = 260;

// The effect file of an animation path (without its extension) and effect
// id: "<path>.ECE" for id 0; "<before>\common\<name>_ID<id>.ECE" for ids
// above 10 when the path holds one of the folder markers ("\am\", "\af\",
// ...), the name being what follows the marker with its first character
// dropped; "<path>_ID<id>.ECE" otherwise. out holds kEffectFileNameSize
// bytes. False (out empty) when the name does not fit.
bool MakeEffectFileName(char* out, const char* path, int32_t id);

enum EEffectPartKind : int32_t {
    EFFECT_PART_CONTROLLER = 0,
    EFFECT_PART_PARTICLE = 1,
    EFFECT_PART_SOUND = 2,
    EFFECT_PART_RANGES = 3,
    EFFECT_PART_LIGHT_MAP = 306,
};

struct EffectFileRecord {
    int32_t kind = 0;
    // Kind 0: 'A' after-image, 'W' rump values, 'P' point light, 0 none.
    char controller = 0;
    // -1 for records without frames.
    int32_t startFrame = -1;
    int32_t endFrame = -1;
    // 'A': width, saved frames, then start alpha, end alpha, three row
    // factors, red, green, blue.
    float afterWidth = 0.0f;
    int32_t afterFrames = 0;
    float afterValues[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // 'W'.
    int32_t rumpMaterial = 0;
    int32_t rumpFrames = 0;
    // 'P': offset, colours, then range, three attenuations, lifetime, last.
    Vector3 lightOffset{0, 0, 0};
    Color4 ambient{0, 0, 0, 0}, diffuse{0, 0, 0, 0}, specular{0, 0, 0, 0};
    float lightValues[6] = {0, 0, 0, 0, 0, 0};
    // Kind 1. Empty names stand for "NULL".
    std::string particleResource;
    std::string attachName;
    bool follow = false;
    Vector3 offset{0, 0, 0};
    ParticleDefinition particle;
    // Kind 2; empty for "NULL".
    std::string soundFile;
    // Kind 306.
    LightMapRecord lightMap;
};

struct EffectRange {
    float start = 0.0f;
    float end = 0.0f;
    int32_t link = -1;
};

struct EffectFile {
    static constexpr int kMaxParts = 25;
    static constexpr int kMaxRanges = 20;
    // Every range but the last ends this long before the next one starts.
    static constexpr float kRangeGap = 1.0f / 24.0f;
    static constexpr int kControllerNameSize = 32;
    static constexpr int kAttachNameSize = 50;

    int32_t reserved = 0;
    // One per record of the file, in file order (at most kMaxParts).
    std::vector<EffectFileRecord> records;
    std::vector<EffectRange> ranges;
    float referenceTime = 0.0f;
    float rangeDuration = 0.0f;
};

// Reads the file from the parser's start. False, with a logged reason and
// out left empty, when the file is cut short, has a frame rate of 0 or less,
// a range count outside 1..20, or a name longer than its field.
bool ReadEffectFile(CEffectParamterParser& parser, EffectFile& out);

}  // namespace VokD3D

// The operations the runtime addresses by (instance, attribute key): each
// finds or makes the display object of the pair and runs the plain
// operation on it. A pair without a display object answers the operation's
// failure value, except the three that always answer true.
#include "engine/foundation/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// Compared with the numeric value of an EKeyStr in ActSetDisplayMode. It is the one mode that
// switches the flag there on.
constexpr int32_t kBoundingBoxKey = 195;  // "bondingbox"
// ActPlayMedia compares against this before any lookup, so the value never reaches
// GetEntityInstance from there and no object is sought for it.
constexpr uint32_t kEveryKey = 0xFFFFFFFFu;

}  // namespace

bool CD3DScense::ActVisionSoundBond(SInstance* instance, uint32_t key) {
    SEntityInstance* o = nullptr;
    // GetEntityInstance fills o by reference, so o may be used only after a true result. The other
    // operations here follow the same pattern: look up first, then hand the object to the plain
    // operation.
    if (!GetEntityInstance(o, instance, key)) return false;
    VisionSoundBond(o);
    return true;
}

// Returns the display object itself rather than a bool, so a caller can go on working with what
// was moved; null means the pair has none.
SEntityInstance* CD3DScense::ActTranslate(SInstance* instance, uint32_t key, float x, float y, float z,
                                          const char* part, uint8_t mode) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return nullptr;
    // Only effects on a client are converted, and both the scene manager and the renderer must
    // exist because the block reads through them. In other cases y passes through unchanged.
    if (ClientMode() && o->nType == ECT_EFFECT && m_pSceneManager && m_psRenderer) {
        // A flat camera counts y from the window's top.
        const Camera* camera = m_pSceneManager->GetCameraFromSpaceID(o->nSpace);
        // With a window height of 600, a y of 100 becomes 500. A space without a camera, or with a
        // camera that is not two-dimensional, keeps the y it was given.
        if (camera && camera->IsTwoDimensional()) y = static_cast<float>(m_psRenderer->height) - y;
    }
    Translate(o, x, y, z, part, mode);
    return o;
}

bool CD3DScense::ActTarget(SInstance* instance, uint32_t key, float x, float y, float z) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    Target(o, x, y, z);
    return true;
}

bool CD3DScense::ActRotate(SInstance* instance, uint32_t key, float x, float y, float z, const char* part) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    Rotate(o, x, y, z, part);
    return true;
}

bool CD3DScense::RotateUp2Vec(SInstance* instance, uint32_t key, Vector3 up) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // Turns the entity by the rotation that carries the +Y axis onto up, so an up of (0, 1, 0)
    // adds no turn. This goes straight to the entity instead of through Rotate, and an object
    // whose entity is gone still answers true.
    if (Entity* e = o->pcEntity.Get()) e->Rotate(Vector3(0.0f, 1.0f, 0.0f).GetRotationTo(up));
    return true;
}

bool CD3DScense::ActScale(SInstance* instance, uint32_t key, float x, float y, float z, const char* part, uint8_t) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    Scale(o, x, y, z, part);
    return true;
}

bool CD3DScense::ActMirror(SInstance* instance, uint32_t key, float x, float y, float z, const char*) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    Mirror(o, x, y, z);
    return true;
}

bool CD3DScense::ActSetPickMethod(SInstance* instance, uint32_t key, EKeyStr method) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // Other object types are left as they are and still answer true, so the result tells that the
    // object exists, not that its pick method changed. The key is translated by KeyToClayConst
    // before the entity sees it.
    if (o->nType == ECT_ENTITY || o->nType == ECT_PANEL)
        if (Entity* e = o->pcEntity.Get()) e->SetPickMethod(static_cast<int>(KeyToClayConst(method)));
    return true;
}

bool CD3DScense::ActVisionArea(SInstance* instance, uint32_t key, int a, int b, int c, int d) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    ChangeRect(o, a, b, c, d);
    return true;
}

bool CD3DScense::ActVisionViewArea(SInstance* instance, uint32_t key, int a, int b, int c, int d) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    ChangeViewRect(o, a, b, c, d);
    return true;
}

bool CD3DScense::ActSetDisplayMode(SInstance* instance, uint32_t key, EKeyStr mode, const char*) {
    SEntityInstance* o = nullptr;
    // The pair only gates the change: the flag belongs to the scene, not to the object found. Any
    // mode other than the bounding box key clears it, and a failed lookup leaves it as it was.
    if (GetEntityInstance(o, instance, key)) m_nObjectDisplayMode = static_cast<int32_t>(mode) == kBoundingBoxKey;
    return true;
}

// True comes back even when the lookup fails, so callers cannot use the result to learn whether a
// colour was set.
bool CD3DScense::ActSetColor(SInstance* instance, uint32_t key, const char* part, char* colour) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return true;
    const uint32_t value = GetColorFromStr(colour);
    // The all-ones value is not passed on as a colour. It selects the call with colour 0 and a
    // last argument of true, while other values go through unchanged with false.
    if (value == 0xFFFFFFFFu) SetColor(o, 0, part, true);
    else SetColor(o, value, part, false);
    return true;
}

bool CD3DScense::ActTransparency(SInstance* instance, uint32_t key, uint8_t alpha, const char* part) {
    SEntityInstance* o = nullptr;
    if (GetEntityInstance(o, instance, key)) Transparency(o, alpha, part);
    return true;
}

bool CD3DScense::ActAttach(SInstance* instance, uint32_t key, SInstance* other, uint32_t otherKey, char* point,
                           uint8_t mode, bool flag) {
    SEntityInstance* o = nullptr;
    SEntityInstance* target = nullptr;
    // The lookups run left to right and the second is skipped if the first fails. If only the
    // second fails, an object made for the first pair stays, but nothing is attached.
    if (!GetEntityInstance(o, instance, key) || !GetEntityInstance(target, other, otherKey)) return false;
    Attach(o, target, point, mode, flag);
    return true;
}

bool CD3DScense::ActDetach(SInstance* instance, uint32_t key) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    Detach(o);
    return true;
}

bool CD3DScense::ActAnimation(SInstance* instance, uint32_t key, uint32_t anim, int p4, float p5, float p6,
                              uint32_t anim2, int p8, float p9, int p10, int p11) {
    // Tested before the lookup, so a request with neither animation answers true even for a pair
    // without an object, and creates none.
    if (anim == 0 && anim2 == 0) return true;
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // The argument order differs from this method's own: p4 and p8 move behind p10 and become
    // unsigned, so a p4 of -1 arrives as 4294967295.
    Animation(o, anim, p5, p6, anim2, p9, p10, static_cast<uint32_t>(p4), static_cast<uint32_t>(p8), p11);
    return true;
}

bool CD3DScense::ActGetValue(SInstance* instance, uint32_t key, E_ENTITY_VALUE_FLAG flag, float& value) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // Written only after a successful lookup; on false the caller's value keeps what it held.
    value = GetValue(o, flag);
    return true;
}

bool CD3DScense::ActGetVisionActionBreak(SInstance* instance, uint32_t key, bool, int&) {
    SEntityInstance* o = nullptr;
    return GetEntityInstance(o, instance, key);
}

bool CD3DScense::ActEffect2DRate(SInstance* instance, uint32_t key, float a, float b) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    Effect2DRate(o, a, b);
    return true;
}

bool CD3DScense::ActSetVisible(SInstance* instance, uint32_t key, const char* part, uint8_t show) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    SetVisible(o, part, show != 0);
    return true;
}

bool CD3DScense::ActSetEffectMethod(SInstance* instance, uint32_t key, uint8_t method, uint32_t colour, float a,
                                    float b, char* part) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // False can mean either a missing object or a refusal by SetEffectMethod itself.
    return SetEffectMethod(o, method, colour, a, b, part);
}

bool CD3DScense::ActSetMixColor(SInstance* instance, uint32_t key, uint32_t colour, const char* part) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // The colour is split from its lowest byte upwards: 0x00332211 gives 0x11, 0x22 and 0x33 in
    // that order. The top byte is dropped.
    if (Entity* e = o->pcEntity.Get())
        e->SetMixColor(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                       static_cast<uint8_t>(colour >> 16), part);
    return true;
}

bool CD3DScense::ActSetMaterialType(SInstance* instance, uint32_t key, E_MATERIAL_TYPE type) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    if (Entity* e = o->pcEntity.Get()) e->SetMaterialType(static_cast<int>(type));
    return true;
}

bool CD3DScense::ActAddPointLight(SInstance* instance, uint32_t key, SLight* light, float x, float y, float z,
                                  float w) {
    // Without a light record there is nothing to add.
    if (!light) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "ActAddPointLight: no light record");
        return false;
    }
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // The light record supplies the colours, the three attenuation terms and the range, while the
    // position and w come from the caller's arguments.
    AddPointLight(o, x, y, z, light->ambient, light->diffuse, light->specular, light->attenuation[0],
                  light->attenuation[1], light->attenuation[2], light->range, w);
    return true;
}

bool CD3DScense::ActModifyTexture(SInstance* instance, uint32_t key, const char* a, const char* b, int c, float d,
                                  float e, float f, float g, int h) {
    SEntityInstance* o = nullptr;
    if (!GetEntityInstance(o, instance, key)) return false;
    // The arguments are reordered here: h becomes a float and sits between e and f, and b and c go
    // last. Keep this mapping in step with ModifyTexture, since the neighbouring floats would swap
    // without a compile error.
    return ModifyTexture(o, a, d, e, static_cast<float>(h), f, g, b, static_cast<uint32_t>(c));
}

void CD3DScense::ActPlayMedia(char* file, int a, int b, SInstance* instance, uint32_t key) {
    SEntityInstance* o = nullptr;
    // The key test comes first, so the every-key value skips the lookup. A failed lookup takes the
    // same else branch, so the media is still played, only without an entity.
    if (key != kEveryKey && GetEntityInstance(o, instance, key)) PlayMedia(file, a, b, o->pcEntity.Get());
    else PlayMedia(file, a, b, nullptr);
}

}  // namespace VokD3D

// The operations on one display object: moving, turning, scaling, aiming
// and attaching it, its colours, visibility, lights, media and texts, and a
// few scene-wide helpers that work on one engine entity.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/controllers/ControllerKinds.h"
#include "engine/controllers/kinds/VideoTextureController.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"
#include "engine/scene/SoundObject.h"
#include "engine/scene/SubEntity.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// Applies requests to the engine objects that one SEntityInstance record holds: an entity, a
// particle emitter, an effect or a sound. Translate, Rotate, Scale, Attach and AddPointLight check
// the load state first, and while the record is queued they only write their arguments into its
// creation request. The space, view and camera tables tell whether a space is shown and through
// which camera, which picks between 2D and 3D handling in Translate and Scale. Looks, media, texts
// and the scene-wide helpers record nothing and act on what the record or scene holds at that
// moment.
constexpr uint32_t kCameraOrtho = 183;
// Both constants are compared with SCamera::kind. An object whose camera is of neither kind gets
// no special 2D conversion.
constexpr uint32_t kCameraPerspective = 184;

// Red sits in the lowest byte and the top byte is ignored: 0x00FF8000 gives r = 0, g = 128/255
// (about 0.5) and b = 1.
void Channels(uint32_t colour, float& r, float& g, float& b) {
    r = static_cast<float>(colour & 0xFF) / 255.0f;
    g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

// The alpha has to come from the caller, because Channels drops the colour's top byte.
Color4 Colour(uint32_t colour, float alpha) {
    float r, g, b;
    Channels(colour, r, g, b);
    return Color4(r, g, b, alpha);
}

// The part name a recorded operation keeps (when one is given).
// A recording replaces the earlier one of its kind, its part name too
// (none: empty); the request's shared part name, which the attach replays,
// keeps the last one given.
void RecordPart(SCreateEntityAction* request, char (&field)[256], const char* part) {
    // The name goes in as an argument of "%s", so a percent sign in it is plain text. The array
    // reference keeps sizeof at 256, so a longer name is cut and still terminated.
    snprintf(field, sizeof field, "%s", part ? part : "");
    if (part && *part) snprintf(request->szPartName, sizeof request->szPartName, "%s", part);
}

// Mode 0 restarts an emitter that is not running, 1 restarts it, 2 stops
// it; other modes leave it as it is.
void RestartOrStop(ParticleEntity* particle, uint8_t mode) {
    if (mode == 1 || (mode == 0 && !particle->IsActive())) particle->Reset();
    else if (mode == 2) particle->Stop();
}

// The engine object an aim or attachment works on, in the order given.
Entity* FirstOf(Entity* a, Entity* b, Entity* c) { return a ? a : b ? b : c; }

// The object's offset from its definition (none without one).
Vector3 DefinitionOffset(const SEntityInstance* o) {
    return o->psEntity ? Vector3(o->psEntity->offset[0], o->psEntity->offset[1], o->psEntity->offset[2]) : Vector3();
}

}  // namespace

// ---- where a space is shown ---------------------------------------------------------------

bool CD3DScense::SpaceHasView(int32_t space) const {
    // The range test must come before the index. In value0 the table keeps the view's number, with
    // -1 for a space that is shown nowhere.
    if (!m_psSpace || space < 0 || space >= m_nSpaceNum) return false;
    return m_psSpace[space].value0 != -1;
}

// Follows space to view to camera and checks each number against its table, so a broken link gives
// null instead of a read past an array.
const SCamera* CD3DScense::ViewCameraOfSpace(int32_t space, const SViewRect** rect) const {
    if (!SpaceHasView(space) || !m_psViewRect || !m_psCamera) return nullptr;
    const int32_t view = m_psSpace[space].value0;
    if (view < 0 || view >= m_nViewNum) return nullptr;
    // Filled before the camera is checked, so a caller can receive a rectangle together with a
    // null camera and has to test the result itself.
    if (rect) *rect = &m_psViewRect[view];
    // A view whose camera is not bound yet counts as perspective.
    const int32_t camera = m_psViewRect[view].camera;
    // The null answer fails the ortho test in Translate, which then places the object by the 3D
    // rule.
    if (camera < 0 || camera >= m_nCameraNum) return nullptr;
    return &m_psCamera[camera];
}

// ---- moving, turning, scaling ------------------------------------------------------------------

bool CD3DScense::Translate(SEntityInstance* o, float x, float y, float z, const char* part, uint8_t mode) {
    if (!o) return false;
    // No engine object can be moved yet, so the values wait in the creation request, and the flag
    // tells that a move was recorded. True here means recorded, not moved.
    if (o->nLoadState == kLoadQueued) {
        SCreateEntityAction* request = o->psCreateAction;
        if (!request) return false;
        RecordPart(request, request->szTranslatePart, part);
        request->translate[0] = x, request->translate[1] = y, request->translate[2] = z;
        request->nTranslateMode = mode;
        request->bTranslate = true;
        return true;
    }
    // From here on the engine objects are used directly, so a record that is neither queued nor
    // made is refused.
    if (o->nLoadState != kLoadMade) return false;
    Entity* entity = o->pcEntity.Get();
    EffEntity* effect = o->pcEffEntity.Get();
    // A record with just a 3D sound answers false although the sound has moved. With an effect
    // beside it, control leaves this chain and the effect is moved at the end.
    if (SoundObject* sound = o->pcSoundObject.Get(); sound && o->nType == ECT_SOUND3D) {
        sound->Translate(x, y, z);
        if (!effect) return false;
    } else if (entity || (effect && o->nType == ECT_PANEL)) {
        if (ClientMode()) {
            // An object in a space without a view stays where it is, and the call still counts as
            // done.
            if (!SpaceHasView(o->nSpace)) return true;
            const SViewRect* rect = nullptr;
            const SCamera* camera = ViewCameraOfSpace(o->nSpace, &rect);
            // The flip needs the view's height: with y1 = 100 and y2 = 700, a game y of 50 becomes
            // 600 - 50 = 550. On this path the definition's offset is not subtracted.
            if (camera && camera->kind == kCameraOrtho && rect) {
                // Game y grows downwards from the view's top.
                const float y2 = static_cast<float>(rect->y2 - rect->y1) - y;
                if (entity) {
                    // A 2D entity keeps the flipped position in its own field as well as on the
                    // node, so both have to be set from the same y2.
                    if (entity->m_2DMark) entity->m_2DPosition = Vector3(x, y2, z);
                    entity->DoTranslate(x, y2, z, part, mode);
                } else {
                    effect->SetDoTranslate(x, y2, z, part);
                }
                return true;
            }
        }
        if (entity) {
            // The definition's offset is taken off an entity's target: x = 15 with an offset of 10
            // places the node at 5. A panel's effect below gets the values unchanged.
            const Vector3 offset = DefinitionOffset(o);
            entity->DoTranslate(x - offset.x, y - offset.y, z - offset.z, part, mode);
        } else {
            effect->SetDoTranslate(x, y, z, part);
        }
        return true;
    } else if (ParticleEntity* particle = o->pcParticleEntity.Get()) {
        particle->Translate(x, y, z);
        RestartOrStop(particle, mode);
        return true;
    }
    // Reached by an effect without entity or emitter that is not a panel, and by an effect that
    // stands beside a 3D sound.
    if (!effect) return false;
    effect->Translate(x, y, z);
    // Unlike an emitter, an effect restarts in mode 0 even when it is already running.
    if (mode == 0 || mode == 1) effect->Reset();
    else if (mode == 2) effect->Stop();
    return true;
}

// Turns an entity, or the effect of a panel record. Emitters, sounds and other effects are not
// turned here and give false.
bool CD3DScense::Rotate(SEntityInstance* o, float a, float b, float c, const char* part) {
    if (!o) return false;
    if (o->nLoadState == kLoadQueued) {
        SCreateEntityAction* request = o->psCreateAction;
        if (!request) return false;
        RecordPart(request, request->szRotatePart, part);
        request->rotate[0] = a, request->rotate[1] = b, request->rotate[2] = c;
        request->bRotate = true;
        return true;
    }
    if (o->nLoadState != kLoadMade) return false;
    Entity* entity = o->pcEntity.Get();
    EffEntity* effect = o->pcEffEntity.Get();
    if (!entity && !(effect && o->nType == ECT_PANEL)) return false;
    // As in Translate, an object that no view shows is left alone and the answer is true. The
    // angles are not stored for later.
    if (ClientMode() && !SpaceHasView(o->nSpace)) return true;
    // Definitions carry no rotation of their own: the angles stand as given.
    if (entity) {
        // A 2D entity only has its angles stored. Its node is not turned here.
        if (entity->m_2DMark) entity->m_2DRotation = Vector3(a, b, c);
        else entity->RotateOwn(a, b, c);
    } else {
        effect->SetRotateOwn(a, b, c);
    }
    return true;
}

// Scales an entity, or the effect of a panel or effect record. For a record with neither, the same
// call starts or stops its sound.
bool CD3DScense::Scale(SEntityInstance* o, float a, float b, float c, const char* part) {
    if (!o) return false;
    if (o->nLoadState == kLoadQueued) {
        SCreateEntityAction* request = o->psCreateAction;
        if (!request) return false;
        RecordPart(request, request->szScalePart, part);
        request->scale[0] = a, request->scale[1] = b, request->scale[2] = c;
        request->nTranslateMode = 0;
        request->bScale = true;
        return true;
    }
    if (o->nLoadState != kLoadMade) return false;
    Entity* entity = o->pcEntity.Get();
    EffEntity* effect = o->pcEffEntity.Get();
    if (!entity && !(effect && (o->nType == ECT_PANEL || o->nType == ECT_EFFECT))) {
        // A sound plays (b is its loop count) or stops; the answer is false.
        if (SoundObject* sound = o->pcSoundObject.Get()) {
            // Scale(o, 1, 3, 0) plays the sound with loop count 3, while Scale(o, 0, 0, 0) stops
            // it.
            if (a != 0.0f) sound->Play(static_cast<long>(b), false, false);
            else sound->Stop();
        }
        return false;
    }
    if (ClientMode() && !SpaceHasView(o->nSpace)) return true;
    const Vector3 s(a, b, c);  // definitions carry no scale of their own
    if (!entity) {
        effect->SetScale(s.x, s.y, s.z);
        return true;
    }
    Vector3 node = s;
    if (entity->m_2DMark) {
        // Stored before the camera is looked up, so the 2D size is kept even when the return below
        // leaves the node unscaled.
        entity->m_2DSize = s;
        // The camera number comes straight from the space's value1 here, not through the view as
        // in ViewCameraOfSpace, so a space without a view can still name a camera.
        const int32_t camera =
            m_psSpace && o->nSpace >= 0 && o->nSpace < m_nSpaceNum ? m_psSpace[o->nSpace].value1 : -1;
        if (camera < 0 || camera >= m_nCameraNum || !m_psCamera) return true;
        // Under an ortho camera a size of 2 gives a node scale of 70. Under a perspective one the
        // node stays at 1 and only m_2DSize carries the size. Other kinds keep the given scale.
        if (m_psCamera[camera].kind == kCameraOrtho) node = Vector3(35.0f * a, 35.0f * b, 35.0f * c);
        else if (m_psCamera[camera].kind == kCameraPerspective) node = Vector3(1.0f, 1.0f, 1.0f);
    }
    entity->Scale(node.x, node.y, node.z);
    return true;
}

// ---- aiming and attaching ---------------------------------------------------------------------------

bool CD3DScense::Target(SEntityInstance* o, float x, float y, float z) {
    if (!o) return false;
    // The emitter takes the aim alone: a model or effect in the same record keeps its earlier
    // target point.
    if (ParticleEntity* particle = o->pcParticleEntity.Get()) {
        particle->SetEndPos(Vector3(x, y, z));
        return true;
    }
    Entity* aimer = o->pcEntity.Get();
    if (!aimer) aimer = o->pcEffEntity.Get();
    if (!aimer) return false;
    aimer->SetTargetPoint(x, y, z);
    return true;
}

// Aims at another object instead of a fixed point. Nothing is recorded for later as Attach does,
// so a call made while either record has no engine object is lost and answers false.
bool CD3DScense::Target(SEntityInstance* o, SEntityInstance* other) {
    if (!o || !other) return false;
    // A particle emitter aims (and is aimed at) before the model.
    Entity* source = FirstOf(o->pcParticleEntity.Get(), o->pcEntity.Get(), o->pcEffEntity.Get());
    Entity* aim = FirstOf(other->pcParticleEntity.Get(), other->pcEntity.Get(), other->pcEffEntity.Get());
    if (!source || !aim) return false;
    // The source keeps the other object's life token, not its bare pointer.
    source->m_aimObject = aim->GetLifeToken();
    return true;
}

// Hangs other on o: o is the holder. Detach takes the hung object instead, so the two calls do not
// name the same record first.
bool CD3DScense::Attach(SEntityInstance* o, SEntityInstance* other, const char* part, uint8_t mode, bool flag) {
    if (!m_pSceneManager || !o || !other) return false;
    // One request carries the attachment. When both records are queued it is o's, and both are
    // noted there so the link can be made later.
    SEntityInstance* pending = o->nLoadState == kLoadQueued ? o : other->nLoadState == kLoadQueued ? other : nullptr;
    if (pending) {
        if (SCreateEntityAction* request = pending->psCreateAction) {
            request->bAttach = true;
            request->psAttachFirst = o;
            request->psAttachSecond = other;
            request->attachMode = mode;
            RecordPart(request, request->szPartName, part);
        }
        // False means not attached yet, also when the attachment was recorded. Callers cannot tell
        // the two cases apart by the answer.
        return false;
    }
    // The model comes before the emitter here, the reverse of the order in Target. Detach has to
    // use this same order to find the object that was hung.
    Entity* source = FirstOf(o->pcEntity.Get(), o->pcParticleEntity.Get(), o->pcEffEntity.Get());
    Entity* target = FirstOf(other->pcEntity.Get(), other->pcParticleEntity.Get(), other->pcEffEntity.Get());
    if (!source || !target) return false;
    // The emitter and the trail below are touched only once the scene has accepted the link, so a
    // refusal leaves both as they were.
    if (!m_pSceneManager->Attach(source, target, part, mode, flag)) return false;
    // The mode test keeps mode 2 out, so attaching can restart an emitter but not stop it.
    if (ParticleEntity* particle = other->pcParticleEntity.Get(); particle && (mode == 0 || mode == 1))
        RestartOrStop(particle, mode);
    // A trail behind the model carries what hangs on it too.
    if (auto* rump = ControllerCast<IRumpController>(source->GetHostController(CONTROLLER_RUMP)))
        rump->Attach(target, part, mode);
    return true;
}

// Undoes Attach for the hung object o, first in the scene and then in the trail of the model it
// hung on.
bool CD3DScense::Detach(SEntityInstance* o) {
    if (!m_pSceneManager || !o) return false;
    Entity* object = FirstOf(o->pcEntity.Get(), o->pcParticleEntity.Get(), o->pcEffEntity.Get());
    if (!object) return false;
    // The model the object hung on, taken before the detach unlinks it: at
    // a part the part's owner, else the node it hung on directly.
    Entity* holder = nullptr;
    if (INode* parent = object->GetParent()) {
        // A parent that is a SubEntity is only a part, so its owner is the holder. A parent that
        // is neither a part nor an entity leaves holder null, and no trail is told.
        if (auto* part = dynamic_cast<SubEntity*>(parent)) holder = part->GetOwner();
        else holder = dynamic_cast<Entity*>(parent);
    }
    const bool detached = m_pSceneManager->Detach(object);
    // A failed detach leaves the trail's link in place too, so the scene and the trail stay in
    // step.
    if (!detached || !holder) return detached;
    if (auto* rump = ControllerCast<IRumpController>(holder->GetHostController(CONTROLLER_RUMP))) rump->Detach(object);
    return true;
}

// ---- looks ------------------------------------------------------------------------------------------

bool CD3DScense::SetColor(SEntityInstance* o, uint32_t colour, const char* part, bool flag) {
    // Outside client mode there is nothing to colour, so the call succeeds before o is looked at,
    // even for a null record.
    if (!ClientMode()) return true;
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity) return false;
    float r, g, b;
    Channels(colour, r, g, b);
    entity->DoSetColor(r, g, b, part, flag);
    return true;
}

// The byte counts hundredths: 25 reaches the entity as 0.25 and 100 as 1.0.
bool CD3DScense::Transparency(SEntityInstance* o, uint8_t percent, const char* part) {
    if (!ClientMode()) return true;
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity) return false;
    entity->DoSetTransparency(static_cast<float>(percent) * 0.01f, part);
    return true;
}

// The blue channel is called bl because b is already one of the two plain values passed through to
// the entity.
bool CD3DScense::SetEffectMethod(SEntityInstance* o, uint32_t method, uint32_t colour, float a, float b, char* text) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!m_pSceneManager || !entity) return false;
    float r, g, bl;
    Channels(colour, r, g, bl);
    entity->SetEffectMethod(method, r, g, bl, a, b, text);
    return true;
}

void CD3DScense::SetVisible(SEntityInstance* o, const char* part, bool visible) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (m_pSceneManager && entity) entity->SetVisible(visible, false, part);
}

void CD3DScense::ChangeRect(SEntityInstance* o, int x1, int y1, int x2, int y2) {
    if (Entity* entity = o ? o->pcEntity.Get() : nullptr) entity->SetSrcRect(x1, y1, x2, y2);
}

void CD3DScense::ChangeViewRect(SEntityInstance* o, int x1, int y1, int x2, int y2) {
    if (Entity* entity = o ? o->pcEntity.Get() : nullptr) entity->SetViewRect(x1, y1, x2, y2);
}

bool CD3DScense::SetShadow(SEntityInstance* o) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    return m_pSceneManager && entity && m_pSceneManager->SetShadow(entity);
}

bool CD3DScense::DeleteShadowTexture(SEntityInstance* o) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    return m_pSceneManager && entity && m_pSceneManager->DeleteShadowTexture(entity);
}

bool CD3DScense::ShowInGame(SEntityInstance* o, bool show) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    // The definition is required as well, since the object group handed to the scene is read from
    // it.
    if (!m_pSceneManager || !entity || !o->psEntity) return false;
    return m_pSceneManager->ShowInGame(entity, static_cast<E_OBJ_SET>(o->psEntity->objGroup), show);
}

float CD3DScense::CalcProjArea(SEntityInstance* o, Vector3 from) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    // A missing entity goes on to the scene as null. Only a missing scene is answered here, with
    // 0.
    return m_pSceneManager ? m_pSceneManager->CalcProjArea(entity, from) : 0.0f;
}

bool CD3DScense::SetSearchSet(SEntityInstance* o, E_OBJ_SET set, bool on) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    return m_pSceneManager && entity && m_pSceneManager->SetSearchSet(entity, set, on);
}

void CD3DScense::UnloadSkeletonAnimation(SEntityInstance* o) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity) return;
    if (auto* c = ControllerCast<ISkeletonAnimationController>(entity->GetHostController(CONTROLLER_SKELETON_ANIMATION)))
        c->UnloadSkeletonAnimation();
}

void CD3DScense::SetLodLevel(SEntityInstance* o, float value) {
    if (Entity* entity = o ? o->pcEntity.Get() : nullptr) entity->SetLodFactor(value);
}

// Measures the entity's box, with y as the height: corners (-1, 0, -2) and (3, 5, 2) give width 4,
// depth 4 and height 5. No entity gives -1 and an unknown flag gives 0, so the two can be told
// apart.
float CD3DScense::GetValue(SEntityInstance* o, E_ENTITY_VALUE_FLAG flag) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity) return -1.0f;
    const AxisAlignedBox& box = entity->GetBox();
    const Vector3 lo = box.GetMin(), hi = box.GetMax();
    switch (flag) {
    case EVF_WIDTH:
        return hi.x - lo.x;
    case EVF_DEPTH:
        return hi.z - lo.z;
    case EVF_HEIGHT:
        return hi.y - lo.y;
    default:
        return 0.0f;
    }
}

// ---- animation, lights, media, texts -----------------------------------------------------------

bool CD3DScense::AdjustAnimation(SEntityInstance* o, uint32_t animation, float speed, int loops, uint32_t) {
    if (!ClientMode()) return true;
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    // The animation number is only checked: the change applies to whatever
    // plays.
    if (!entity || animation >= m_nAnimationNum) return false;
    auto* skeleton =
        ControllerCast<ISkeletonAnimationController>(entity->GetHostController(CONTROLLER_SKELETON_ANIMATION));
    // An entity without a skeleton controller answers false, the same as a refused change.
    return skeleton && skeleton->AdjustPlaying(speed, loops);
}

bool CD3DScense::AddPointLight(SEntityInstance* o, float x, float y, float z, uint32_t ambient, uint32_t diffuse,
                               uint32_t specular, float w1, float w2, float w3, float w4, float w5) {
    if (!o) return false;
    if (o->nLoadState == kLoadQueued) {
        SCreateEntityAction* request = o->psCreateAction;
        if (!request) return false;
        request->bPointLight = true;
        request->lightPosition[0] = x, request->lightPosition[1] = y, request->lightPosition[2] = z;
        request->lightColours[0] = ambient, request->lightColours[1] = diffuse, request->lightColours[2] = specular;
        // The five values are stored in argument order, so whoever reads lightValues back finds w4
        // at index 3. SetParam below takes them in another order, with w4 first.
        const float values[5] = {w1, w2, w3, w4, w5};
        std::memcpy(request->lightValues, values, sizeof values);
        return true;
    }
    Entity* entity = o->pcEntity.Get();
    if (!entity) return false;
    // A light already on the entity is reused: a second call changes its colours and values
    // instead of adding another.
    auto* light = ControllerCast<IPointLightController>(entity->GetHostController(CONTROLLER_POINT_LIGHT));
    if (!light) {
        light = CreateControllerAs<IPointLightController>(m_pSceneManager, CONTROLLER_POINT_LIGHT);
        if (!light) return false;
        light->SetControlObject(entity, nullptr);
        if (!entity->SetController(light)) {
            // The entity refused the controller, so it still belongs to this method and would leak
            // without the delete.
            delete light;
            return false;
        }
    }
    // The position argument travels only in creation requests.
    light->SetParam(Vector3(2.0f, 2.0f, 2.0f), Colour(ambient, 1.0f), Colour(diffuse, 1.0f), Colour(specular, 1.0f),
                    w4, w1, w2, w3, w5, 0.0f);
    // Also switches a reused light back on if it had been disabled.
    light->Enable(true);
    return true;
}

// Mode 0 releases the controller, 1 installs a new one and 3 disables it. Each mode but 0 then
// goes on to the driver if there is a file. DestroyEntityInstance relies on mode 0 needing no file
// and on a null entity being ignored.
void CD3DScense::PlayMedia(char* file, int mode, int value, Entity* e) {
    if (!e) return;
    IController* video = e->GetHostController(CONTROLLER_VIDEO_TEXTURE);
    if (mode == 1) {
        // Mode 1 makes the controller over the driver (no factory makes
        // one), also the first one; one it replaces is released by the host.
        auto* made = new CVideoTextureController(m_pDriver);
        if (e->SetController(made)) {
            made->Enable(true);
            // The pointer fetched above may name the controller that was just replaced, so it must
            // not be used any more.
            video = made;
        } else {
            // The refused controller is still owned here. One that was fetched before stays in use
            // for the rest of the call.
            delete made;
        }
    }
    if (!video) return;
    if (mode == 0) {
        e->ReleaseController(CONTROLLER_VIDEO_TEXTURE);
        return;
    }
    if (mode == 3) video->Enable(false);
    // Checked only after the controller work, so a call without a file can still install or
    // disable a controller.
    if (!m_pDriver || !file) return;
    void* media = nullptr;
    long width = 0, height = 0;
    // The driver fills media, width and height. They start as null and zero, so a driver that sets
    // nothing ends the call at the next test.
    m_pDriver->PlayMedia(file, mode, static_cast<double>(value), media, width, height);
    if (!media) return;
    // The driver's picture goes to the object's controller, which binds to
    // the object's material once it has one; a controller it does not know
    // (another kind in the slot) gets nothing.
    auto* shown = dynamic_cast<CVideoTextureController*>(e->GetHostController(CONTROLLER_VIDEO_TEXTURE));
    // The sizes arrive as long, which can be wider than int, so they are checked before the casts.
    // An empty picture is dropped as well.
    if (!shown || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
    // The controller is bound to the object only after it has accepted the picture.
    if (shown->Initialization(media, static_cast<int>(width), static_cast<int>(height))) shown->SetControlObject(e, nullptr);
}

void CD3DScense::RenderText(STextInfo* text) {
    if (!text || !ClientMode() || !m_pSceneManager || !m_psFont) return;
    // Past the game's table, or past the scene's 32 font slots: nothing.
    if (text->fontId >= m_nFontNum || text->fontId >= SceneManager::kFonts) return;
    // A font is made the first time a text needs its slot. Later texts reuse it, so a changed
    // table entry has no effect while the slot is filled.
    if (!m_pSceneManager->GetVokFont(text->fontId)) {
        const SFont& font = m_psFont[text->fontId];
        // The name may fill its whole field without a terminator, so the length is bounded by the
        // field.
        const std::string face(font.name, strnlen(font.name, sizeof font.name));
        unsigned long style = 0;
        // 314 gives style 2, 315 gives 1 and 316 gives 3, which is both bits together. Any other
        // value keeps 0.
        if (font.style == 314) style = 2;
        else if (font.style == 315) style = 1;
        else if (font.style == 316) style = 3;
        m_pSceneManager->AddFont(static_cast<unsigned char>(text->fontId), face.c_str(), font.height, 4, style);
    }
    m_pSceneManager->RenderText(text);
}

bool CD3DScense::Effect2DRate(SEntityInstance* o, float a, float b) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity) return false;
    auto* flash = ControllerCast<IFlashController>(entity->GetController(CONTROLLER_FLASH, true));
    // An entity without a flash controller counts as done. False is kept for a missing entity.
    if (!flash) return true;
    // The rate and the second value are whole numbers: a script's value
    // past them is held at the largest.
    auto whole = [](float v) { return v < 2147483520.0f ? static_cast<int32_t>(v) : INT32_MAX; };
    // A negative value, or a NaN, fails the test and leaves the rate unchanged, so either value
    // can be set alone. Fractions are cut: 24.9 sets 24.
    if (a >= 0.0f) flash->SetFrameRate(whole(a));
    if (b >= 0.0f) flash->SetSecondValue(whole(b));
    return true;
}

bool CD3DScense::VisionSoundBond(SEntityInstance* o) {
    // The old listeners among the scene's cameras and space lists are cleared before the new one
    // is set, so two do not remain at once. This happens even when o has no entity and the answer
    // is false.
    if (SceneManager* scene = m_pSceneManager) {
        for (int i = 0; i < SceneManager::kCameras; ++i)
            if (Camera* c = scene->GetCamera(i); c && c->IsSoundListener()) c->SetSoundListener(false);
        for (int space = 0; space < SceneManager::kSpaces; ++space)
            for (Entity* e : scene->GetSpaceList(space))
                if (e->IsSoundListener()) e->SetSoundListener(false);
    }
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity) return false;
    entity->SetSoundListener(true);
    return true;
}

// ---- background and space entities --------------------------------------------------------------

void CD3DScense::ResetBkgndEntity(Entity* e, float width, float value) {
    if (!e) return;
    // Back to unit scale first, so an earlier scale does not enter the width measured below.
    e->Scale(1.0f, 1.0f, 1.0f);
    const AxisAlignedBox& box = e->GetBox();
    // The factor is twice the wanted width over the box's span: a box from x = -5 to 5 with width
    // 20 gives 40 / 10 = 4.
    const float span = box.GetMax().x - box.GetMin().x;
    // A box without width gives no sizing factor rather than an infinite one.
    e->m_sizing[0] = span != 0.0f ? width * 2.0f / span : 0.0f;
    e->m_sizing[1] = value;
}

void CD3DScense::ResetSpaceEntity(Entity* e, float s1, float s2, float h, float rx, float ry, float rz, float sx,
                                  float sy, float sz) {
    if (!e) return;
    // The height is added to the current position, so the call is not repeatable: from y = 2 with
    // h = 3 it gives 5, and a second call gives 8.
    e->Translate(e->GetTranslate() + Vector3(0.0f, h, 0.0f));
    e->m_sizing[0] = s1;
    e->m_sizing[1] = s2;
    e->Scale(sx, sy, sz);
    e->Rotate(rx, ry, rz);
}

// ProcessDeletion casts an entity's user data back to SEntityInstance, so the record must be one,
// or null, and must be cleared before it is freed.
void CD3DScense::SetEntityIns(Entity* e, void* record) {
    if (e) e->SetUserData(record);
}

// ---- private helpers of the rules' own ---------------------------------------------------------------

int CD3DScense::loadResources(const char* folder) {
    if (!ClientMode()) return 0;
    if (!folder || !*folder || !m_pResourceManager) return -1;
    // The folder must come without a trailing backslash: "res" becomes "res\common".
    const std::string common = std::string(folder) + "\\common";
    return m_pResourceManager->LoadTextures(common.c_str()) ? 1 : 0;
}

// Gives a time of the playing animation in whole milliseconds, or -1 without a skeleton
// controller. The flag chooses between the controller's two clocks.
int CD3DScense::GetVisionActionBreak(SEntityInstance* o, bool sinceRangeStart) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    auto* skeleton = entity ? ControllerCast<ISkeletonAnimationController>(
                                  entity->GetHostController(CONTROLLER_SKELETON_ANIMATION))
                            : nullptr;
    if (!skeleton) return -1;
    // The controller's time is scaled from seconds, so 1.25 becomes 1250. The negated tests below
    // also catch a NaN, which ends as INT32_MIN.
    const double ms = 1000.0 * (sinceRangeStart ? skeleton->GetRemaindTime() : skeleton->GetElapsedTime());
    // An animation file's duration may be anything: no cast past an int.
    if (!(ms > -2147483648.0)) return INT32_MIN;
    // Casting a double that does not fit into an int is undefined in C++, so the limit is returned
    // instead.
    if (!(ms < 2147483647.0)) return INT32_MAX;
    return static_cast<int>(ms);
}

void CD3DScense::AddShadowLight(float x, float y, float z, uint32_t colour) {
    // The light's alpha is fixed at 0.5, whatever the colour's top byte holds.
    if (m_pSceneManager) m_pSceneManager->AddShadowLight(Vector3(x, y, z), Colour(colour, 0.5f), true);
}

void CD3DScense::SetFogColor(uint32_t colour) {
    if (!m_pSceneManager) return;
    SceneManager& s = *m_pSceneManager;
    // SetFog takes all the fog settings at once, so the current mode, density, start and end are
    // read back and passed on to change nothing but the colour.
    s.SetFog(s.GetFogMode(), Colour(colour, 1.0f), s.GetFogDensity(), s.GetFogStart(), s.GetFogEnd());
}

}  // namespace VokD3D

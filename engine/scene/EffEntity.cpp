/*
 * Plays an effect made of several timed parts: particles, sounds, light maps and panels. Create
 * reads them from one parser whose cursor all the readers share, so each reader has to consume its
 * whole record for the next part to be found. The made objects belong to the scene and are held in
 * the parts through refs, which are asked anew at each use. BindParts hangs their nodes under this
 * effect, and PreUpdate then advances the clock that starts and stops them. The calls for web mode
 * pair this effect's parts by index with those of another effect.
 */
#include "engine/scene/EffEntity.h"

#include <cstdio>
#include <cstring>

#include "engine/controllers/ControllerFactory.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/CoreSound.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/EffectReader.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// Matched against the kind number at the head of each part in the effect file, so the values are
// part of the file format.
enum : int32_t { PART_PARTICLE = 1, PART_SOUND = 2, PART_LIGHT_MAP = 306, PART_PANEL = 316 };

// Takes an empty name or "null" in any letter case as no name; the pointer itself must not be
// null.
bool IsNullName(const char* name) { return !*name || String(name).toLowerCase() == "null"; }

void AppendRow(char (*names)[260], int& count, int capacity, const String& name) {
    // A full table drops further names silently, and so does an empty name or a negative count.
    // Names are cut to 259 characters so that the terminator fits the row.
    if (name.empty() || count < 0 || count >= capacity) return;
    snprintf(names[count], 260, "%s", name.c_str());
    ++count;
}

}  // namespace

// The controller is looked up on the mesh by type at each call instead of being kept, so no
// pointer is left over once the mesh's ref is empty. A type of 0 means the part has none.
IController* EffEntity::Part::Controller() const {
    Entity* e = mesh.Get();
    return e && controllerType ? e->GetHostController(controllerType) : nullptr;
}

// Prefers the mesh to the particle. A part holding only a sound has no node, and the calls that
// move or scale parts pass it by.
Entity* EffEntity::Part::Node() const {
    if (Entity* e = mesh.Get()) return e;
    return particle.Get();
}

// Answers from the slot that Node would choose here, so a mesh is never paired with a particle
// entity; null when the other part has that slot empty.
Entity* EffEntity::Part::SameSlot(const Part& other) const {
    if (mesh.Get()) return other.mesh.Get();
    if (particle.Get()) return other.particle.Get();
    return nullptr;
}

EffEntity::EffEntity(SceneManager* scene, const String& name, int spaceId, int creationGroup, int cutType)
    : Entity(scene, name, nullptr, spaceId, cutType, creationGroup, 3, false) {
    m_kind = RO_KIND_EFF_ENTITY;
    // A fixed cube 50 units wide stands in for bounds, as the effect passes no mesh to its base;
    // Create does not adapt it to the parts.
    const AxisAlignedBox box(-25, -25, -25, 25, 25, 25);
    SetOrigBox(box);
    SetBox(box);
    SetVisibleState(false, false);
}

EffEntity::~EffEntity() {
    // The scene made the parts' objects, so they are given back through it. Refs are checked first
    // because an entity may have been removed earlier than the effect.
    if (SceneManager* scene = GetSceneManager())
        for (Part& part : m_parts) {
            if (ParticleEntity* p = part.particle.Get()) scene->RemoveEntity(p);
            if (Entity* m = part.mesh.Get()) scene->RemoveEntity(m);
            scene->RemoveSoundObject(part.sound.Get());
        }
    m_parts.clear();
}

// ---- reading ------------------------------------------------------------------

bool EffEntity::Create(int space, const char* file, const char* text, int value) {
    // Gives true only when the whole file was read; an effect with a count of zero is whole too.
    // After false some parts may still be there, because those already made are kept.
    SceneManager* scene = GetSceneManager();
    if (!file || !scene) return false;
    ResourceManager* resources = scene->GetResourceManager();
    auto* parser =
        resources ? static_cast<CEffectParamterParser*>(resources->LoadEffectParamterParser(file, 0)) : nullptr;
    if (!parser) {
        // In web mode a file that cannot be loaded yet is noted as wanted and the effect marked as
        // pending; the answer is still false.
        if (scene->IsWebMode() && AddResFile(file, "[list1]")) m_webPending = true;
        return false;
    }
    // Reading has to begin at the top wherever the parser's cursor stands.
    parser->Rewind();
    EffectReader in(*parser);
    const int32_t count = in.Int();
    m_rate = in.Int();
    bool whole = in.Ok();
    // The count comes from the file and sizes the list below, so it is bounded before anything is
    // allocated.
    if (whole && count > kMaxParts) {
        PLog(0)->Output(kLogSinks, LOG_3D, "effect file %s asks for %d parts; none are read", file, count);
        whole = false;
    }
    if (whole && count > 0) {
        m_parts.assign(static_cast<size_t>(count), Part{});
        for (int32_t i = 0; i < count && whole; ++i) {
            Part& part = m_parts[static_cast<size_t>(i)];
            // A fresh reader for each part picks up at the shared cursor, which the part before
            // has moved.
            EffectReader head(*parser);
            part.kind = head.Int();
            if (!head.Ok()) {
                whole = false;
                break;
            }
            switch (part.kind) {
            case PART_PARTICLE: whole = ReadParticlePart(*parser, part, space, value); break;
            case PART_SOUND: whole = ReadSoundPart(*parser, part); break;
            case PART_LIGHT_MAP: whole = ReadLightMapPart(*parser, part, value); break;
            case PART_PANEL: whole = ReadPanelPart(*parser, part, file, text, space, value, i); break;
            default:
                // The stream has no lengths: what follows an unknown kind
                // cannot be told apart from the next part.
                PLog(0)->Output(kLogSinks, LOG_3D, "effect file %s: part %d has the unknown kind %d", file, i,
                                part.kind);
                whole = false;
                break;
            }
            // A time of zero or less is not left to the clock: such a start counts as already
            // done, and such a stop never comes from PreUpdate.
            part.started = part.start <= 0.0f;
            part.stopped = part.stop <= 0.0f;
            // A part that failed is kept only if it already holds an object, so that the
            // destructor can still remove it. A failure at i = 2 leaves two parts, or three when
            // part 2 had made its node or sound.
            if (!whole) m_parts.resize(static_cast<size_t>(i) + (part.Node() || part.sound.Get() ? 1 : 0));
        }
        if (!whole) PLog(0)->Output(kLogSinks, LOG_3D, "effect file %s stops after %d parts", file, GetPartCount());
    }
    // Failures above clear the flag instead of returning, so the parser is released here however
    // the reading ended.
    resources->UnloadEffectParamterParser(file, false);
    return whole;
}

bool EffEntity::ReadParticlePart(CEffectParamterParser& parser, Part& part, int space, int value) {
    SceneManager* scene = GetSceneManager();
    EffectReader in(parser);
    char model[260], unused[260];
    // The fields have to be read in file order even where the value is dropped, since each read
    // moves the shared cursor.
    in.Path(model);
    in.Path(unused);
    in.Int();
    part.offset = in.Vec3();
    part.start = static_cast<float>(in.Int());
    part.stop = static_cast<float>(in.Int());
    if (!in.Ok()) return false;
    ParticleEntity* p = scene->CreateParticleEntity(parser.GetName(), static_cast<unsigned>(space), 3, value);
    if (p) {
        // The entity reads its own definition from the shared cursor. If that fails it is removed
        // at once, before the part refers to it.
        if (!p->CreateFromParser(&parser, IsNullName(model) ? nullptr : model)) {
            scene->RemoveEntity(p);
            return false;
        }
        part.particle = EntityRef<ParticleEntity>(p);
        if (scene->IsWebMode())
            if (Entity* m = p->GetModelEntity())
                if (CopyResFiles(m, "[list1]")) m_webScriptPending = true;
    } else {
        // Without an entity the definition is still read, into a throwaway, to bring the cursor to
        // the end of the record; otherwise the next part would start in the middle of this one.
        EffectReader skip(parser);
        ParticleDefinition def;
        if (!ReadParticleDefinition(skip, def)) return false;
    }
    // The definition was read outside the first reader, so the closing number is taken by a new
    // one. A record cut short here fails even though the particle exists, and Create then keeps
    // the part.
    EffectReader tail(parser);
    tail.Int();
    return tail.Ok();
}

bool EffEntity::ReadSoundPart(CEffectParamterParser& parser, Part& part) {
    SceneManager* scene = GetSceneManager();
    EffectReader in(parser);
    char name[260];
    in.Path(name);
    part.start = static_cast<float>(in.Int());
    part.stop = static_cast<float>(in.Int());
    in.Int();
    // Read whole before anything is made: a part cut short leaves no sound
    // behind in the scene.
    if (!in.Ok()) return false;
    // Here only the exact spelling "NULL" or an empty name means no sound. The part was read
    // correctly, so the answer is true and the following parts are still read.
    if (!*name || strcmp(name, "NULL") == 0) return true;
    // The file is looked for under the resource folders; one that is not
    // there is logged and the part stays silent (web mode waits for it).
    SoundObject* sound = scene->CreateSoundObject(name, name, true, 0);
    if (!sound) return true;
    part.sound = SoundObjectRef(sound);
    // A waiting sound only has its files noted; a sound that is there is placed at the effect's
    // present position.
    if (scene->IsWebMode() && sound->IsWaiting()) {
        for (const String& file : sound->GetResFiles())
            if (AddResFile(file.c_str(), "[list1]")) m_webScriptPending = true;
    } else {
        const Vector3& at = GetTranslate();
        sound->Translate(at.x, at.y, at.z);
    }
    return true;
}

bool EffEntity::ReadLightMapPart(CEffectParamterParser& parser, Part& part, int value) {
    SceneManager* scene = GetSceneManager();
    EffectReader in(parser);
    part.start = static_cast<float>(in.Int());
    part.stop = static_cast<float>(in.Int());
    LightMapRecord record;
    // The record and its closing number are read before anything is made, so false always means a
    // short stream. Later failures return true, because the cursor already stands at the next
    // part.
    if (!in.Ok() || !ReadLightMapRecord(in, record, false)) return false;
    in.Int();
    if (!in.Ok()) return false;
    Entity* e = scene->CreateEntity("LightMapEntity", static_cast<unsigned>(GetSpaceId()), 3, value);
    if (!e) return true;
    part.mesh = EntityRef<>(e);
    auto* c = CreateControllerAs<ILightMapController>(scene, CONTROLLER_LIGHT_MAP, 0);
    if (!c) return true;
    ApplyLightMapRecord(*c, record);
    c->SetControlObject(e, nullptr);
    // SetControlObject may already have made the entity host this controller, so it is set only
    // when it is not there. A refused controller has no owner and is deleted here, leaving the
    // part with its entity but no controller type.
    if (e->GetHostController(CONTROLLER_LIGHT_MAP) != c && !e->SetController(c)) {
        delete c;
        return true;
    }
    c->Enable(true);
    // Set only once the entity hosts the controller, because Part::Controller finds it by this
    // type.
    part.controllerType = CONTROLLER_LIGHT_MAP;
    if (scene->IsWebMode() && CopyResFiles(e, "[list1]")) m_webScriptPending = true;
    return true;
}

bool EffEntity::ReadPanelPart(CEffectParamterParser& parser, Part& part, const char* file, const char* text, int space,
                              int value, int index) {
    SceneManager* scene = GetSceneManager();
    // The space passed in is used only when the text contains a dot; otherwise the panel goes into
    // space 0.
    if (!text || !strchr(text, '.')) space = 0;
    // The panel's own script reads the part's record at the shared cursor:
    // from the start of the file for the first part, else where this
    // effect stopped. A panel that read nothing leaves the stream lost.
    const int before = parser.GetCursor();
    Entity* panel = scene->CreatePanelEntityFromCCE(file, static_cast<unsigned>(space), 3, value, index, true);
    if (!panel || parser.GetCursor() == before) {
        if (panel) scene->RemoveEntity(panel);
        return false;
    }
    part.mesh = EntityRef<>(panel);
    // Shifts the panel by half the display and 100 in depth: on an 800 by 600 display, a panel at
    // (0, 0, 0) moves to (400, 300, 100).
    panel->Translate(panel->GetTranslate() +
                     Vector3(scene->GetDisplayWidth() / 2.0f, scene->GetDisplayHeight() / 2.0f, 100.0f));
    panel->RegisterUpdate();
    // The flash controller its script made drives it; one is made when the
    // script made none.
    auto* c = ControllerCast<IFlashController>(panel->GetHostController(CONTROLLER_FLASH));
    if (!c && (c = CreateControllerAs<IFlashController>(scene, CONTROLLER_FLASH))) {
        c->SetResourceManager(scene->GetResourceManager());
        c->SetControlObject(panel, nullptr);
        // A refused controller is deleted and its pointer cleared, so the block below is skipped
        // and the panel is still shown.
        if (!panel->SetController(c)) {
            delete c;
            c = nullptr;
        }
    }
    if (c) {
        c->Enable(true);
        part.controllerType = CONTROLLER_FLASH;
    }
    panel->SetVisibleState(true, true);
    return true;
}

// ---- playing ------------------------------------------------------------------

int EffEntity::BindParts(TNode* target) {
    SceneManager* scene = GetSceneManager();
    if (!target || !scene) return 0;
    // The anchor may be an entity or one of its sub-entities. For another kind of node the owner
    // stays null, and StartPart then places particles by the effect itself.
    Entity* owner = dynamic_cast<Entity*>(target);
    if (!owner)
        if (auto* sub = dynamic_cast<SubEntity*>(target)) owner = sub->GetOwner();
    const Quaternion none(0, 0, 0, 1);
    for (Part& part : m_parts) {
        // The anchor is a plain pointer; the ref to its owner beside it is what StartPart checks
        // before using it.
        part.anchor = target;
        part.anchorOwner = EntityRef<>(owner);
        Entity* objects[2] = {part.particle.Get(), part.mesh.Get()};
        for (Entity* it : objects) {
            // Passes over empty slots, the effect itself and a node already related to it by
            // parentage, whose place in the tree is left as it is.
            if (!it || it == this || it->IsSelfOrAncestor(this)) continue;
            scene->Detach(it);
            it->LockScale(true);
            it->AxisRotateAbs(none);
            it->RotateAbs(none);
            it->AxisTranslate(target->GetAxisTranslate());
            it->AxisScale(target->GetAxisScale());
            it->AxisRotate(target->GetAxisRotate());
            it->Translate(target->GetTranslate());
            it->Scale(target->GetScale());
            it->Rotate(target->GetRotate());
            // Under this effect and out of its space list: it goes with the
            // effect's node, or earlier through the scene's removal, which
            // unlinks it first.
            AttachChild(it);
            scene->MarkAttach(it, true);
        }
    }
    // The number of parts in the effect, not of nodes attached by this call; sounds count as well.
    return GetPartCount();
}

void EffEntity::StartPart(Part& part) {
    if (ParticleEntity* p = part.particle.Get()) {
        Matrix3 turn;
        GetTransform().extract3x3Matrix(turn);
        // With a living anchor the particle goes to the anchor's position and the offset is not
        // used. Otherwise the offset is turned with the effect: at (10, 0, 0) without rotation, an
        // offset of (0, 2, 0) gives (10, 2, 0).
        if (part.anchor && part.anchorOwner.Get()) p->Translate(part.anchor->GetTranslate());
        else p->Translate(GetTranslate() + turn * part.offset);
        if (p->HasEndPointFlag()) {
            const float* t = GetTargetPoint();
            p->SetEndPos(Vector3(t[0], t[1], t[2]));
        }
        // Comes after the position and the end point, so that the restart finds both in place.
        p->Reset();
    }
    if (SoundObject* s = part.sound.Get()) s->Play(1, false, false);
    if (IController* c = part.Controller()) c->Enable(true);
}

void EffEntity::StopPart(Part& part) {
    if (ParticleEntity* p = part.particle.Get()) p->Stop();
    if (SoundObject* s = part.sound.Get()) s->Stop();
    if (IController* c = part.Controller()) c->Enable(false);
}

void EffEntity::PreUpdate(float dt) {
    // Start and stop times are in units of rate times dt: with a rate of 30, a start of 45 is
    // reached once dt has added up to 1.5.
    m_clock += static_cast<float>(m_rate) * dt;
    for (Part& part : m_parts) {
        // Starting is tested before stopping, and both can happen in one call. If the clock jumps
        // from 5 to 25, a part with start 10 and stop 20 is started and then stopped, not left
        // running.
        if (!part.started && part.start > 0.0f && m_clock >= part.start) {
            StartPart(part);
            part.started = true;
        }
        if (!part.stopped && part.stop > 0.0f && m_clock >= part.stop) {
            StopPart(part);
            part.stopped = true;
        }
    }
    RegisterUpdate();
}

// Stops each part and rewinds the clock; with the flags cleared, parts with a start above zero
// start again when the clock reaches it.
void EffEntity::Reset() {
    m_clock = 0.0f;
    for (Part& part : m_parts) {
        StopPart(part);
        part.started = false;
        part.stopped = false;
    }
}

// Leaves the clock and the flags alone, so a part whose start is still to come will start if
// PreUpdate goes on running.
void EffEntity::Stop() {
    for (Part& part : m_parts) StopPart(part);
}

// Acts on the parts' nodes and not on the effect's own scale; the rotation and translation calls
// below work the same way.
void EffEntity::SetScale(float x, float y, float z) {
    for (Part& part : m_parts)
        if (Entity* n = part.Node()) n->Scale(x, y, z);
}

void EffEntity::SetRotateOwn(float x, float y, float z) {
    for (Part& part : m_parts)
        if (Entity* n = part.Node()) n->RotateOwn(x, y, z);
}

void EffEntity::SetRotateOwn(const Quaternion& q) {
    for (Part& part : m_parts)
        if (Entity* n = part.Node()) n->RotateOwn(q);
}

void EffEntity::SetDoTranslate(float x, float y, float z, const char* parts) {
    for (Part& part : m_parts)
        if (Entity* n = part.Node()) n->DoTranslate(x, y, z, parts, 0);
}

// Pairs parts by index up to the end of the shorter list: with 3 parts here and 5 there, the first
// 3 are compared. A pair is skipped when this part has no node or the other has nothing in the
// same slot.
template <class Apply>
void EffEntity::ForEachCounterpart(EffEntity* other, Apply apply) {
    if (!other || other == this) return;
    const size_t theirs = other->m_parts.size();
    for (size_t i = 0; i < m_parts.size() && i < theirs; ++i) {
        Entity* node = m_parts[i].Node();
        Entity* counterpart = node ? m_parts[i].SameSlot(other->m_parts[i]) : nullptr;
        if (counterpart) apply(*node, *counterpart);
    }
}

// Values are copied from the other effect onto this one, as in the two calls that follow.
void EffEntity::SetScaleForWeb(EffEntity* other) {
    ForEachCounterpart(other, [](Entity& node, Entity& theirs) { node.Scale(theirs.GetScale()); });
}

void EffEntity::SetRotateOwnForWeb(EffEntity* other) {
    ForEachCounterpart(other, [](Entity& node, Entity& theirs) {
        const float* a = theirs.GetOwnAngles();
        node.RotateOwn(a[0], a[1], a[2]);
    });
}

void EffEntity::SetDoTranslateForWeb(EffEntity* other, const char* parts) {
    ForEachCounterpart(other, [parts](Entity& node, Entity& theirs) {
        const Vector3 t = theirs.GetTranslate();
        node.DoTranslate(t.x, t.y, t.z, parts, 0);
    });
}

bool EffEntity::IsReadyPlayForWeb(EffEntity* other) {
    SceneManager* scene = GetSceneManager();
    // Outside web mode, or with no parts to compare against, there is nothing to wait for.
    if (!scene || !scene->IsWebMode() || !other || other->m_parts.empty()) return true;
    bool all = true;
    // The loop does not end at the first part that is not ready, because each ready one still has
    // to be marked.
    for (size_t i = 0; i < m_parts.size(); ++i) {
        Part& part = m_parts[i];
        const Part* theirs = i < other->m_parts.size() ? &other->m_parts[i] : nullptr;
        bool ready = false;
        if (part.particle.Get() && theirs)
            if (ParticleEntity* p = theirs->particle.Get()) {
                // An emission time within 0.01 of -1 counts as not ready, and a missing emitter is
                // given that value: -1.005 is refused, 0 is accepted.
                const float emission = p->GetEmitter() ? p->GetEmitter()->m_emissionTime : -1.0f;
                ready = emission + 1.0f > 0.01f || emission + 1.0f < -0.01f;
            }
        // A sound whose counterpart already has its driver sound.
        if (!ready && part.sound.Get() && theirs)
            if (SoundObject* s = theirs->sound.Get()) ready = s->GetSound() && s->GetSound()->GetHandle();
        if (ready) {
            // Both flags are set so that PreUpdate neither starts nor stops this part until Reset
            // clears them.
            part.started = part.stopped = true;
        } else {
            all = false;
        }
    }
    return all;
}

void EffEntity::GetEffeTextureResFile(char (*names)[260], int& count, int capacity) {
    // Rows are added from the caller's count onward, so lists of several effects can be gathered
    // in one table. The same file may appear more than once.
    if (!names) return;
    for (Part& part : m_parts) {
        if (ParticleEntity* p = part.particle.Get()) {
            if (Entity* model = p->GetModelEntity()) {
                for (int i = 0; i < model->GetMaterialCount(); ++i)
                    if (Texture* t = model->GetMaterialAt(i)->textures[0])
                        AppendRow(names, count, capacity, p->CheckResFile(t->GetName()));
                if (Mesh* mesh = model->GetMesh()) {
                    const String name = mesh->GetName();
                    if (!name.empty()) {
                        // The mesh's file name is taken as what stands before the last underscore:
                        // "a_b_c" asks for "a_b.tms" and "a_b.cmh".
                        const size_t under = name.rfind('_');
                        if (under != std::string::npos) {
                            AppendRow(names, count, capacity,
                                      p->CheckResFile((name.substr(0, under) + ".tms").c_str()));
                            AppendRow(names, count, capacity,
                                      p->CheckResFile((name.substr(0, under) + ".cmh").c_str()));
                        } else {
                            // Without an underscore the name is used whole, and a name ending in
                            // ".tms" also asks for its ".cmh" neighbour: "rock.tms" adds
                            // "rock.cmh".
                            AppendRow(names, count, capacity, p->CheckResFile(name.c_str()));
                            const size_t dot = name.rfind('.');
                            if (dot != std::string::npos && String(name.substr(dot)).toLowerCase() == ".tms")
                                AppendRow(names, count, capacity,
                                          p->CheckResFile((name.substr(0, dot) + ".cmh").c_str()));
                        }
                    }
                    for (int i = 0; i < mesh->GetMaterialCount(); ++i)
                        if (MeshMaterial* m = mesh->GetMaterial(i))
                            for (const String& t : m->m_textureNames)
                                if (!t.empty()) AppendRow(names, count, capacity, p->CheckResFile(t.c_str()));
                }
            }
            for (int i = 0; i < p->GetMaterialCount(); ++i)
                if (Texture* t = p->GetMaterialAt(i)->textures[0])
                    AppendRow(names, count, capacity, p->CheckResFile(t->GetName()));
        }
        if (SoundObject* s = part.sound.Get()) AppendRow(names, count, capacity, s->GetName());
        Entity* mesh = part.mesh.Get();
        IController* c = part.Controller();
        // Particles and sounds are done by now; what follows needs a mesh and its controller.
        if (!mesh || !c) continue;
        if (auto* lm = ControllerCast<ILightMapController>(c)) {
            for (int i = 0; i < lm->GetNameCount(); ++i) {
                const char* n = lm->GetLightName(i);
                bool seen = false;
                // Compares with the earlier names only, so the first of several equal names is the
                // one listed: a, b, a gives a, b.
                for (int j = 0; j < i && !seen; ++j) seen = strcmp(lm->GetLightName(j), n) == 0;
                if (!seen && n && *n) AppendRow(names, count, capacity, mesh->CheckResFile(n));
            }
        } else if (auto* flash = ControllerCast<IFlashController>(c)) {
            for (int i = 0; i < flash->GetFrameNameCount(); ++i)
                if (*flash->GetFrameName(i))
                    AppendRow(names, count, capacity, mesh->CheckResFile(flash->GetFrameName(i)));
            // Both frame layers are searched; empty names and the exact word "NULL" mark frames
            // without a file.
            for (int layer = 0; layer < 2; ++layer)
                for (int i = 0; i < flash->GetLayerFrameCount(layer); ++i) {
                    const char* n = flash->GetLayerFrameName(layer, i);
                    if (n && *n && String(n) != "NULL") AppendRow(names, count, capacity, mesh->CheckResFile(n));
                }
        }
    }
}

}  // namespace VokD3D

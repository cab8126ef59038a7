/*
 * Turns the records of an effect file into parts bound to one entity and runs them against the
 * time of a mixer. SetControlObject reads the file and BuildPart fills the part with the same
 * index as its record; PreUpdate then turns the mixer's time into a frame and calls StartPart and
 * StopPart as each part's frames are reached. The started and stopped marks let a part fire once
 * per pass, and Reset clears them for the next pass. Nothing fires until a file is loaded and
 * SetMixer has been called. Controllers are reached through PartController, since their host may
 * have dropped them in the meantime.
 */
#include "engine/controllers/kinds/AnimationEffController.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/controllers/kinds/PointLightController.h"
#include "engine/controllers/kinds/RumpController.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr E_OBJ_SET kEffectGroup = 3;
constexpr E_OBJ_SET kLightMapGroup = 7;

// Puts a made controller into the host's slot; false (the controller
// deleted) when the host refuses it.
bool Place(IObject& host, IController* c) {
    // A controller that already sits in its slot is accepted as it is, so it is neither set twice
    // nor deleted. After a false answer the pointer is dead and the caller must drop it.
    if (host.GetHostController(c->GetType()) == c) return true;
    if (host.SetController(c)) return true;
    delete c;
    return false;
}

// The type is kept even when c is null, because CopyPart decides by type what to look up. The host
// reference stays empty then, so PartController answers null.
void HoldController(AnimationEffController::Part& part, Entity* host, IController* c, unsigned type) {
    part.controllerType = type;
    part.controllerHost = EntityRef<>(c ? host : nullptr);
    part.controller = c;
}

}  // namespace

// RemoveAll calls into m_scene, a plain pointer, so the scene manager has to outlive a controller
// that still has parts.
AnimationEffController::~AnimationEffController() { RemoveAll(); }

// ---- building ----------------------------------------------------------------------

void AnimationEffController::SetControlObject(IObject* node, const char* file) {
    // A null node or an object that is no Entity ends here, before anything has changed.
    auto* entity = dynamic_cast<Entity*>(node);
    if (!entity) return;
    IController::SetControlObject(node, file);
    m_entity = EntityRef<>(entity);
    m_scene = entity->GetSceneManager();
    // Without a file only the entity and the scene are bound. Clone relies on this to prepare a
    // copy whose parts it fills itself.
    if (!file) return;
    // Parts built for an earlier file would stay in the scene for good.
    RemoveAll();
    // Set before the parts are built, because BuildParticlePart names its emitters after it.
    m_name = file;
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    auto* parser =
        resources ? static_cast<CEffectParamterParser*>(resources->LoadEffectParamterParser(file, 0)) : nullptr;
    // In web mode a file that can't be loaded yet is put on the entity's resource list, and the
    // entity is marked as pending if the list took it.
    if (!parser) {
        if (m_scene && m_scene->IsWebMode() && entity->AddResFile(file, "[list2]")) entity->m_webPending = true;
        return;
    }
    EffectFile data;
    // The result is kept aside so that the parser is unloaded after a failed read as well. The
    // records are copies and do not need the parser any more.
    const bool read = ReadEffectFile(*parser, data);
    resources->UnloadEffectParamterParser(file, false);
    if (!read) return;
    // One part per record, whatever its kind, keeps part and record indices equal. A range table
    // or an unknown kind leaves a default part whose frames of -1 never fire.
    m_parts.assign(data.records.size(), Part{});
    for (size_t i = 0; i < data.records.size(); ++i) BuildPart(m_parts[i], data.records[i]);
    m_ranges = data.ranges;
    m_referenceTime = data.referenceTime;
    m_rangeDuration = data.rangeDuration;
    m_loaded = true;
}

// Builds the objects for one record, then copies its frames. The frames are set even if the object
// could not be made, so such a part still runs through its marks with nothing to switch.
void AnimationEffController::BuildPart(Part& part, const EffectFileRecord& record) {
    Entity* entity = m_entity.Get();
    if (!entity || !m_scene) return;
    switch (record.kind) {
    case EFFECT_PART_CONTROLLER: BuildControllerPart(part, record, *entity); break;
    case EFFECT_PART_PARTICLE: BuildParticlePart(part, record, *entity); break;
    case EFFECT_PART_SOUND:
        if (!record.soundFile.empty())
            if (SoundObject* s =
                    m_scene->CreateSoundObject(record.soundFile.c_str(), record.soundFile.c_str(), true, 0)) {
                // The sound is placed once, at the entity's position during the build; StartPart
                // plays it without moving it.
                part.sound = SoundObjectRef(s);
                const Vector3& at = entity->GetTranslate();
                s->Translate(at.x, at.y, at.z);
            }
        break;
    case EFFECT_PART_LIGHT_MAP: BuildLightMapPart(part, record, *entity); break;
    default: return;
    }
    if (record.kind == EFFECT_PART_RANGES) return;
    part.startFrame = record.startFrame;
    part.endFrame = record.endFrame;
    // Until the first Reset a part that never starts counts as started, so
    // its end frame still stops it.
    part.started = part.startFrame < 1;
    // For example, start 0 and end 12 give started = true and stopped = false, so StopPart really
    // switches the part off at frame 12. Start 5 and end 0 give a part that starts and is never
    // stopped by the timeline.
    part.stopped = part.endFrame < 1;
}

void AnimationEffController::BuildControllerPart(Part& part, const EffectFileRecord& record, Entity& entity) {
    IController* c = nullptr;
    if (record.controller == 'A') {
        // Borrowed: the entity (or a part of it) owns its after-image.
        c = ControllerCast<IAfterImageController>(entity.GetController(CONTROLLER_AFTER_IMAGE, true));
        // The after-image values are only stored in the part here; StartPart hands them to the
        // controller.
        HoldController(part, &entity, c, CONTROLLER_AFTER_IMAGE);
        part.afterWidth = record.afterWidth;
        part.afterFrames = record.afterFrames;
        memcpy(part.afterValues, record.afterValues, sizeof part.afterValues);
    } else if (record.controller == 'W') {
        part.controllerType = CONTROLLER_RUMP;
    } else if (record.controller == 'P') {
        auto* light = CreateControllerAs<IPointLightController>(m_scene, CONTROLLER_POINT_LIGHT);
        if (light) {
            light->SetControlObject(&entity, nullptr);
            const float* v = record.lightValues;
            light->SetParam(record.lightOffset, record.ambient, record.diffuse, record.specular, v[0], v[1], v[2], v[3],
                            v[4], v[5]);
            // The slot's earlier light (of an earlier part, or of another
            // action's effects) is released by the host; whoever held it
            // sees that through its checked reference.
            if (!Place(entity, light)) light = nullptr;
        }
        // Must come after Place, which may have deleted the light. A null light leaves an empty
        // reference with the type still noted.
        HoldController(part, &entity, light, CONTROLLER_POINT_LIGHT);
        c = light;
    }
    if (c) {
        // Stays off until StartPart enables it at the start frame.
        c->Enable(false);
        c->SetSpeedFactor(m_speed);
    }
}

// Makes the emitter and either hangs it on the named sub-entity or leaves it free with the
// record's offset. A free emitter gets its position in StartPart, not here.
void AnimationEffController::BuildParticlePart(Part& part, const EffectFileRecord& record, Entity& entity) {
    const unsigned space = static_cast<unsigned>(entity.GetSpaceId());
    ParticleEntity* p = m_scene->CreateParticleEntity(m_name, space, kEffectGroup, 0);
    part.follow = record.follow;
    part.attachName = record.attachName;
    // The textures are requested before the emitter is checked, so they are fetched even when no
    // emitter could be made.
    if (m_scene->IsWebMode())
        for (const std::string& t : record.particle.textures)
            if (!t.empty() && entity.AddResFile(t.c_str(), "[list2]")) entity.m_webPending = true;
    if (!p) {
        part.offset = record.offset;
        return;
    }
    p->CreateFromDefinition(
        record.particle, record.particleResource.empty() ? nullptr : record.particleResource.c_str(), m_name.c_str());
    part.particle = EntityRef<ParticleEntity>(p);
    // For a single pass the emitter reports its end, which lets PreUpdate release it, and waits
    // stopped for StartPart. SetSpeed later sets the report flag anew from its own loop count.
    if (m_loopCount == 1) {
        p->SetReportWhenDone(true);
        p->Stop();
    }
    // An empty name and a name the entity doesn't know are treated alike: the emitter stays free.
    SubEntity* node = part.attachName.empty() ? nullptr : entity.FindSubEntity(part.attachName.c_str());
    if (!node) {
        part.offset = record.offset;
        return;
    }
    // An attached emitter takes its place from the node, and StartPart skips the offset for it.
    part.offset = Vector3(0, 0, 0);
    HangOn(*p, *node, entity);
    part.attached = true;
}

// Gives the emitter the node's original axis transform, then the entity's own transform, and only
// then makes it a child of the node. Shared with CopyPart so that a cloned emitter hangs exactly
// as a built one; the caller sets part.attached.
void AnimationEffController::HangOn(ParticleEntity& p, SubEntity& node, Entity& entity) {
    const Quaternion none(0, 0, 0, 1);
    p.AxisRotateAbs(none);
    p.AxisTranslate(node.GetOrignAxisTranslate());
    p.AxisScale(node.GetOrignAxisScale());
    p.AxisRotate(node.GetOrignAxisRotate());
    p.Translate(entity.GetTranslate());
    p.Scale(entity.GetScale());
    p.Rotate(entity.GetRotate());
    node.AttachChild(&p);
    m_scene->MarkAttach(&p, true);
}

// The light map lives on an entity of its own, which copies the transform of the effect's entity
// and becomes its child. Its controller therefore sits in the table of that map entity, not in the
// table of the effect's entity.
void AnimationEffController::BuildLightMapPart(Part& part, const EffectFileRecord& record, Entity& entity) {
    Entity* map =
        m_scene->CreateEntity("LightMapEntity", static_cast<unsigned>(entity.GetSpaceId()), kLightMapGroup, 0);
    if (!map) return;
    // Stored before the controller is made, so that RemoveAll still finds and removes the entity
    // if a later step gives up.
    part.lightMapEntity = EntityRef<>(map);
    m_scene->Detach(map);
    map->LockScale(true);
    map->AxisTranslate(entity.GetOrignAxisTranslate());
    map->AxisScale(entity.GetOrignAxisScale());
    map->AxisRotate(entity.GetOrignAxisRotate());
    map->Translate(entity.GetTranslate());
    map->Scale(entity.GetScale());
    map->Rotate(entity.GetRotate());
    entity.AttachChild(map);
    m_scene->MarkAttach(map, true);
    auto* c = CreateControllerAs<ILightMapController>(m_scene, CONTROLLER_LIGHT_MAP, 0);
    if (!c) return;
    ApplyLightMapRecord(*c, record.lightMap);
    c->SetControlObject(map, nullptr);
    // A refused controller has been deleted by Place, so nothing below may touch it.
    if (!Place(*map, c)) return;
    c->Enable(false);
    HoldController(part, map, c, CONTROLLER_LIGHT_MAP);
}

void AnimationEffController::Setup(const char* file, float duration, float speed, int loopCount, IObject* entity) {
    // Runs before the name is tested, so an empty or null name serves to clear the effect.
    RemoveAll();
    if (!file || !*file) return;
    SetControlObject(entity, file);
    // Has to follow SetControlObject, because it passes the speed on to the emitters that were
    // just built.
    SetSpeed(speed, duration, loopCount);
}

// Speeds below zero become 0, so -0.5 stops the emitters' time instead of reversing it. The firing
// of parts doesn't depend on this speed: PreUpdate takes its time from the mixer.
void AnimationEffController::SetSpeed(float speed, float duration, int loopCount) {
    m_loopCount = loopCount;
    m_speed = speed < 0.0f ? 0.0f : speed;
    m_duration = duration;
    for (Part& part : m_parts)
        if (ParticleEntity* p = part.particle.Get()) {
            p->SetReportWhenDone(loopCount == 1);
            p->SetTimeScale(m_speed);
        }
}

// Objects that are already gone answer null through their references and are skipped, so nothing
// is removed twice. A second call finds no parts and does nothing more.
void AnimationEffController::RemoveAll() {
    if (m_scene)
        for (Part& part : m_parts) {
            if (Entity* e = part.lightMapEntity.Get()) m_scene->RemoveEntity(e);
            if (ParticleEntity* p = part.particle.Get()) m_scene->RemoveEntity(p);
            if (SoundObject* s = part.sound.Get()) m_scene->RemoveSoundObject(s);
        }
    m_parts.clear();
    m_ranges.clear();
}

// ---- the checked reference ----------------------------------------------------------

IController* AnimationEffController::PartController(int index) const {
    const Part* part = GetPart(index);
    if (!part || !part->controller) return nullptr;
    // The host is tested first, since with the entity gone there is no table left to search.
    Entity* host = part->controllerHost.Get();
    if (!host) return nullptr;
    // The after-image is found as it was borrowed: in the entity or a part.
    IController* now = part->controllerType == CONTROLLER_AFTER_IMAGE ? host->GetController(part->controllerType, true)
                                                                      : host->GetHostController(part->controllerType);
    // The stored pointer is only compared, never called through, because the controller may have
    // been deleted since. Callers get the one just found in the table.
    return now == part->controller ? now : nullptr;
}

// ---- ranges ----------------------------------------------------------------------------

bool AnimationEffController::GetRangeAt(float time, float& end, int& link) const {
    // The start is excluded and the end included: for a range from 0 to 0.9, time 0 is outside and
    // 0.9 inside. The first matching range wins, and end and link are left untouched when none
    // matches.
    for (const EffectRange& r : m_ranges)
        if (r.start < time && time <= r.end) {
            end = r.end;
            link = r.link;
            return true;
        }
    return false;
}

bool AnimationEffController::GetRange(int index, float& start, float& end) const {
    // With a bad index start and end keep whatever the caller had in them.
    if (index < 0 || index >= GetRangeCount()) return false;
    start = m_ranges[static_cast<size_t>(index)].start;
    end = m_ranges[static_cast<size_t>(index)].end;
    return true;
}

// -1 has two meanings here: no range holds the time, or the range found has a link of -1, as the
// last range of a file does. GetRangeAt tells the two apart.
int AnimationEffController::GetAnimationAt(float time) const {
    float end = 0.0f;
    int link = -1;
    return GetRangeAt(time, end, link) ? link : -1;
}

float AnimationEffController::GetRangeStart(float time) const {
    // Repeats the test of GetRangeAt, which doesn't hand out the start; both must keep the same
    // bounds.
    for (const EffectRange& r : m_ranges)
        if (r.start < time && time <= r.end) return r.start;
    return -1.0f;
}

float AnimationEffController::GetRangeEnd(float time) const {
    float end = 0.0f;
    int link = -1;
    return GetRangeAt(time, end, link) ? end : -1.0f;
}

// ---- the timeline ------------------------------------------------------------------------

void AnimationEffController::Reset() {
    // Any time from 0 on is not less than -1, so the next PreUpdate doesn't take it for another
    // rewind. Only the marks are cleared; emitters and sounds that are running are not stopped.
    m_lastTime = -1.0f;
    for (Part& part : m_parts) part.started = part.stopped = false;
}

void AnimationEffController::PreUpdate(float dt) {
    (void)dt;
    if (!m_loaded || !m_mixer) return;
    const float t = m_mixer->m_fTime;
    // Time going backwards means the action has looped or restarted. With a last time of 1.9 and a
    // new one of 0.1 the marks are cleared, and a part with start frame 3 fires again once frame 3
    // is reached.
    if (t < m_lastTime) Reset();
    m_lastTime = t;
    const int frame = m_mixer->TimeToFrame(t);
    for (int i = 0; i < GetPartCount(); ++i) {
        Part& part = m_parts[static_cast<size_t>(i)];
        if (ParticleEntity* p = part.particle.Get())
            if (p->IsDone()) {
                p->SetRemoveRequest(true);
                part.particle.Reset();
            }
        // The test is >= so that a skipped frame still fires, and start comes before stop. If the
        // frame jumps from 4 to 10, a part running from 5 to 8 is started and stopped in the same
        // update, and StopPart finds it started.
        if (part.startFrame > 0 && !part.started && frame >= part.startFrame) StartPart(i);
        if (part.endFrame > 0 && !part.stopped && frame >= part.endFrame) StopPart(i);
    }
}

void AnimationEffController::StartPart(int index) {
    if (index < 0 || index >= GetPartCount()) return;
    Part& part = m_parts[static_cast<size_t>(index)];
    if (IController* c = PartController(index)) {
        // The after-image is borrowed from the entity and may serve several parts, so each start
        // sets its own values again before enabling it.
        if (part.controllerType == CONTROLLER_AFTER_IMAGE)
            if (auto* after = ControllerCast<IAfterImageController>(c))
                after->SetParam(part.afterWidth, part.afterFrames, part.afterValues);
        c->Enable(true);
        c->Reset();
    }
    Entity* entity = m_entity.Get();
    if (ParticleEntity* p = part.particle.Get(); p && entity) {
        const float* t = entity->GetTargetPoint();
        const Vector3 target(t[0], t[1], t[2]);
        Vector3 end = target;
        // Only free emitters are placed and scaled here; an attached one follows its node.
        if (!part.attached) {
            const Vector3 placed = entity->GetTransform() * part.offset;
            if (part.follow) {
                p->Translate(target + part.offset);
                // The end lies as far from the emitter as the target lies from the placed point.
                // On one axis, with target 10, offset 1 and placed 5, the emitter stands at 11 and
                // the end is 20 + 1 - 5 = 16, which is 11 + (10 - 5).
                end = target * 2.0f + part.offset - placed;
            } else {
                p->Translate(placed);
            }
            p->Scale(entity->GetScale());
        }
        if (p->HasEndPointFlag()) p->SetEndPos(end);
        p->Reset();
    }
    if (SoundObject* s = part.sound.Get()) s->Play(1, false, false);
    // Marked even if there was nothing to switch on; otherwise PreUpdate would try the part again
    // on every update.
    part.started = true;
}

void AnimationEffController::StopPart(int index) {
    if (index < 0 || index >= GetPartCount()) return;
    Part& part = m_parts[static_cast<size_t>(index)];
    // A part that was not started leaves its controller alone, which matters for one shared with
    // other parts. It is still marked as stopped, and started stays set so that the part doesn't
    // start again before a Reset.
    if (part.started) {
        if (IController* c = PartController(index)) c->Enable(false);
        if (ParticleEntity* p = part.particle.Get()) p->Stop();
        if (SoundObject* s = part.sound.Get()) s->Stop();
    }
    part.stopped = true;
}

// ---- copies ------------------------------------------------------------------------------

IController* AnimationEffController::Clone(IObject* owner) {
    auto* entity = dynamic_cast<Entity*>(owner);
    // Only a loaded effect can be copied, and only onto an Entity; any other case gives null.
    if (!m_scene || !entity || !m_loaded) return nullptr;
    auto* copy = new (std::nothrow) AnimationEffController;
    if (!copy) return nullptr;
    copy->SetControlObject(entity, nullptr);
    copy->m_loaded = m_loaded;
    // The parts must exist before the loop, as CopyPart writes into them by index.
    copy->m_parts.assign(m_parts.size(), Part{});
    for (int i = 0; i < GetPartCount(); ++i) copy->CopyPart(i, *this, m_parts[static_cast<size_t>(i)]);
    copy->m_ranges = m_ranges;
    copy->m_referenceTime = m_referenceTime;
    copy->m_rangeDuration = m_rangeDuration;
    // The copy has no mixer and is not put into the owner's table here. It fires nothing until
    // SetMixer is called on it.
    return copy;
}

// Rebuilds one part of another effect for this controller's entity: plain values are copied, the
// controller is found or made on the owner, and the emitter is cloned. Sounds and light-map
// entities are not carried over, so a copied light-map controller sits on the owner itself.
void AnimationEffController::CopyPart(int index, const AnimationEffController& from, const Part& source) {
    Part& part = m_parts[static_cast<size_t>(index)];
    Entity* owner = m_entity.Get();
    if (!owner || !m_scene) return;
    part.started = source.started;
    part.stopped = source.stopped;
    part.follow = source.follow;
    part.startFrame = source.startFrame;
    part.endFrame = source.endFrame;
    part.offset = source.offset;
    part.attachName = source.attachName;
    part.afterWidth = source.afterWidth;
    part.afterFrames = source.afterFrames;
    memcpy(part.afterValues, source.afterValues, sizeof part.afterValues);
    SubEntity* node = part.attachName.empty() ? nullptr : owner->FindSubEntity(part.attachName.c_str());
    IController* theirs = from.PartController(index);
    const unsigned type = source.controllerType;
    // A new light or light map is made only if the owner has none of that type and the source's
    // controller is still in its table to copy from.
    if ((type == CONTROLLER_POINT_LIGHT || type == CONTROLLER_LIGHT_MAP) && !owner->GetController(type, false) &&
        theirs) {
        if (type == CONTROLLER_POINT_LIGHT) {
            auto* made = CreateControllerAs<IPointLightController>(m_scene, type);
            if (made) {
                if (auto* light = dynamic_cast<PointLightController*>(theirs)) light->CopyParam(*made);
                made->SetControlObject(owner, nullptr);
                // The answer can be ignored: the lookup by type below simply doesn't find a
                // refused controller.
                Place(*owner, made);
            }
        } else {
            auto* made = CreateControllerAs<ILightMapController>(m_scene, type, 0);
            if (made) {
                auto* mine = dynamic_cast<LightMapController*>(made);
                if (auto* map = dynamic_cast<LightMapController*>(theirs); map && mine) map->CopyTo(*mine);
                made->SetControlObject(owner, nullptr);
                Place(*owner, made);
            }
        }
    }
    if (type != 0) {
        // Finds the controller made above as well as one the owner or one of its parts already
        // had, so the part refers to what is really in the table.
        IController* c = owner->GetController(type, true);
        HoldController(part, owner, c, type);
        part.controllerType = type;
        if (c && theirs) {
            if (auto* after = dynamic_cast<AfterImageController*>(theirs))
                if (auto* mine = ControllerCast<IAfterImageController>(c)) after->CopyTo(*mine);
            if (auto* rump = dynamic_cast<RumpController*>(theirs)) rump->CopyParam(ControllerCast<IRumpController>(c));
            c->Enable(false);
            // The source's speed is used because the copy's own m_speed is still 0 at this point.
            c->SetSpeedFactor(from.m_speed);
        }
    }
    if (ParticleEntity* p = source.particle.Get())
        if (ParticleEntity* made = p->Clone()) {
            part.particle = EntityRef<ParticleEntity>(made);
            made->SetReportWhenDone(true);
            made->Stop();
            // Without the named sub-entity on the new owner the emitter stays free. It then uses
            // the source's offset, which is zero for an attached source.
            if (source.attached && node) {
                HangOn(*made, *node, *owner);
                part.attached = true;
            }
        }
}

// ---- resource lists --------------------------------------------------------------------------

namespace {

// Names that no longer fit into the table are dropped without notice. A row holds 259 characters
// and the terminator, so a longer name is cut.
void AppendRow(char (*rows)[260], int& count, int capacity, const String& name) {
    if (name.empty() || count < 0 || count >= capacity) return;
    snprintf(rows[count], 260, "%s", name.c_str());
    ++count;
}

// A copy of the model name cut at its last "_", else at its last ".".
String ModelStem(const String& name) {
    // "hero_01.cmh" and "hero.cmh" both give "hero", and a name with neither mark is returned
    // whole.
    size_t cut = name.rfind('_');
    if (cut == std::string::npos) cut = name.rfind('.');
    return cut == std::string::npos ? name : String(name.substr(0, cut));
}

}  // namespace

// Walks the live objects of each part, so an emitter that was already released adds no rows.
// Repeated names are not filtered out, so one texture can fill several rows.
void AnimationEffController::AppendResFiles(char (*rows)[260], int& count, int capacity) const {
    if (!rows) return;
    const size_t n = m_name.size();
    // The comparison is case-sensitive, and a name that is only ".ECE" is left out.
    if (n > 4 && m_name.compare(n - 4, 4, ".ECE") == 0) AppendRow(rows, count, capacity, m_name);
    Entity* entity = m_entity.Get();
    for (int i = 0; i < GetPartCount(); ++i) {
        const Part& part = m_parts[static_cast<size_t>(i)];
        if (ParticleEntity* p = part.particle.Get()) {
            const String def = p->GetCreationName();
            const size_t dot = def.rfind('.');
            const String ext = dot == std::string::npos ? String() : String(def.substr(dot)).toLowerCase();
            // The creation name can be something other than a file, so only these four endings are
            // listed. The lower-case copy is used for the test alone; the name itself is passed on
            // unchanged.
            if (ext == ".tms" || ext == ".cmh" || ext == ".cce" || ext == ".ece")
                AppendRow(rows, count, capacity, p->CheckResFile(def.c_str()));
            if (Mesh* mesh = p->GetMesh()) AppendRow(rows, count, capacity, p->CheckResFile(mesh->GetName()));
            for (int m = 0; m < p->GetMaterialCount(); ++m)
                for (Texture* t : p->GetMaterialAt(m)->textures)
                    if (t) AppendRow(rows, count, capacity, p->CheckResFile(t->GetName()));
            if (Entity* model = p->GetModelEntity()) {
                if (Mesh* mesh = model->GetMesh()) {
                    // The model's two file names are derived from its mesh name: a mesh named
                    // "hero_01.cmh" lists "hero.tms" and "hero.cmh".
                    const String stem = ModelStem(mesh->GetName());
                    AppendRow(rows, count, capacity, p->CheckResFile((stem + ".tms").c_str()));
                    AppendRow(rows, count, capacity, p->CheckResFile((stem + ".cmh").c_str()));
                    for (int m = 0; m < mesh->GetMaterialCount(); ++m)
                        if (MeshMaterial* mm = mesh->GetMaterial(m))
                            for (const String& t : mm->m_textureNames)
                                if (!t.empty()) AppendRow(rows, count, capacity, p->CheckResFile(t.c_str()));
                }
                // The model's own materials are listed in addition to the texture names stored in
                // its mesh, as the two may differ.
                for (int m = 0; m < model->GetMaterialCount(); ++m)
                    for (Texture* t : model->GetMaterialAt(m)->textures)
                        if (t) AppendRow(rows, count, capacity, p->CheckResFile(t->GetName()));
            }
        }
        if (SoundObject* s = part.sound.Get()) AppendRow(rows, count, capacity, s->GetName());
        if (Entity* map = part.lightMapEntity.Get()) {
            // The map entity resolves the names itself if the effect's entity is already gone.
            Entity* checker = entity ? entity : map;
            if (auto* lm = ControllerCast<ILightMapController>(map->GetHostController(CONTROLLER_LIGHT_MAP)))
                for (int k = 0; k < lm->GetNameCount(); ++k)
                    if (const char* name = lm->GetLightName(k); name && *name)
                        AppendRow(rows, count, capacity, checker->CheckResFile(name));
            if (auto* flash = ControllerCast<IFlashController>(map->GetHostController(CONTROLLER_FLASH)))
                for (int k = 0; k < flash->GetFrameNameCount(); ++k)
                    if (const char* name = flash->GetFrameName(k); name && *name)
                        AppendRow(rows, count, capacity, checker->CheckResFile(name));
        }
    }
}

}  // namespace VokD3D

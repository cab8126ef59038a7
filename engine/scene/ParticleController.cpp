#include "engine/scene/ParticleController.h"

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/EffectReader.h"
#include "engine/scene/ParticleDefinition.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// "NULL" or an empty path names no model: the particles show as billboards.
const char* ModelOrNull(const char* path) {
    String lower = String(path).toLowerCase();
    return lower.empty() || lower == "null" ? nullptr : path;
}

// The fields of record 1 before its definition.
struct EntryHead {
    char model[260];
    char part[260];
};

bool ReadEntryHead(EffectReader& in, EntryHead& h) {
    in.Path(h.model);
    in.Path(h.part);
    in.Int();
    in.Vec3();
    in.Int();
    in.Int();
    return in.Ok();
}

}  // namespace

bool SkipParticleEntry(EffectReader& in) {
    EntryHead h;
    ParticleDefinition def;
    return ReadEntryHead(in, h) && ReadParticleDefinition(in, def);
}

bool SkipParticleSet(EffectReader& in) {
    const int32_t n = in.Int();
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        char model[260];
        ParticleDefinition def;
        in.Path(model);
        if (in.Ok()) ReadParticleDefinition(in, def);
    }
    return in.Ok();
}

ParticleController::~ParticleController() {
    for (auto& slot : m_slots)
        if (ParticleEntity* p = slot.Get())
            if (m_scene) m_scene->RemoveEntity(p);
}

bool ParticleController::MakeParticle(CEffectParamterParser* parser, Entity* entity, const char* model, int group,
                                      TNode* frame, ParticleEntity*& out) {
    out = nullptr;
    SceneManager* scene = entity->GetSceneManager();
    ParticleEntity* p = scene->CreateParticleEntity(parser->GetName(), static_cast<unsigned>(entity->GetSpaceId()),
                                                    group, entity->GetCutType());
    if (!p) {
        // No entity to build: the definition is still read past.
        EffectReader in(*parser);
        ParticleDefinition def;
        return ReadParticleDefinition(in, def);
    }
    // The effect takes the frame it hangs in before it reads its definition,
    // so that the end points it derives from its position start from there.
    // The setters propagate; p has no parent and no siblings yet, so they
    // reach p (and what it holds) alone.
    const Quaternion none(0, 0, 0, 1);
    p->RotateAbs(none);
    p->AxisRotateAbs(none);
    p->AxisTranslate(frame->GetAxisTranslate());
    p->AxisScale(frame->GetAxisScale());
    p->AxisRotate(frame->GetAxisRotate());
    p->Translate(frame->GetTranslate());
    p->Scale(frame->GetScale());
    p->Rotate(frame->GetRotate());
    if (!p->CreateFromParser(parser, model)) {
        scene->RemoveEntity(p);
        return false;
    }
    if (scene->IsWebMode())
        if (Entity* m = p->GetModelEntity())
            if (m->m_webPending && entity->CopyResFiles(m, "[list1]")) entity->m_webPending = true;
    // Hung below the frame, it moves with it: the propagating setters of the
    // owner reach it. The owner (or its part) now owns it; the controller
    // still removes it when it goes first.
    frame->AttachChild(p);
    scene->MarkAttach(p, true);
    // A controller's particles play from the start.
    p->Reset();
    out = p;
    return true;
}

bool ParticleController::CreateByName(CEffectParamterParser* parser, IObject* object) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!parser || !entity || !entity->GetSceneManager()) return false;
    m_scene = entity->GetSceneManager();
    EffectReader in(*parser);
    const int32_t n = in.Int();
    int slots = 0;
    for (int32_t i = 0; i < n && in.Ok(); ++i) {
        char model[260];
        if (!in.Path(model)) break;
        if (i >= kMaxParticleEntities) {
            // Beyond the slots: read to the end of the entry and dropped.
            ParticleDefinition def;
            ReadParticleDefinition(in, def);
            continue;
        }
        ParticleEntity* p = nullptr;
        if (!MakeParticle(parser, entity, ModelOrNull(model), entity->GetCreationGroup(), entity, p)) {
            in.Fail();  // the definition could not be read: the stream is lost
            break;
        }
        // A slot whose entity the scene did not make stays empty.
        m_slots[i] = EntityRef<ParticleEntity>(p);
        slots = i + 1;
    }
    m_count = slots;
    if (!in.Ok())
        PLog(0)->Output(kLogSinks, LOG_3D, "particle record of %s stops after %d entries", parser->GetName(), slots);
    return in.Ok();
}

bool ParticleController::CreateFromEntity(CEffectParamterParser* parser, IObject* object, int group) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!parser || !entity || !entity->GetSceneManager()) return false;
    m_scene = entity->GetSceneManager();
    EffectReader in(*parser);
    EntryHead h;
    if (!ReadEntryHead(in, h)) return false;
    if (m_count >= kMaxParticleEntities) {
        ParticleDefinition def;
        return ReadParticleDefinition(in, def);
    }
    String model = String(h.model).toLowerCase();
    TNode* frame = entity;
    if (String(h.part) != "NULL")
        if (SubEntity* part = entity->FindSubEntity(h.part)) frame = part;
    ParticleEntity* p = nullptr;
    if (!MakeParticle(parser, entity, ModelOrNull(model.c_str()), group, frame, p)) return false;
    m_slots[m_count] = EntityRef<ParticleEntity>(p);
    return true;
}

}  // namespace VokD3D

/*
 * Keeps scroll, scale and rotation values per entry and turns them into a texture matrix on the
 * material of the entry's part. Values come from a parameter file, which fills entry 0, or from
 * the setters; nothing moves until SetControlObject has bound an entity. The frame update derives
 * scrolling from the system clock, while scale and rotation grow by a fixed amount per update. In
 * stepped mode the U offset then passes through a small state machine whose state is shared by the
 * entries.
 */
#include "engine/controllers/kinds/TextureAnimationController.h"

#include <cmath>
#include <new>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/math/Vector2.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

// The offset the tick has scrolled to, in double: a float tick loses whole
// milliseconds after some hours and the scroll would stutter.
float ScrollOffset(float speed, double tick, double divisor) {
    // Keeps the fraction with its sign: speed 2 at tick 12500 with divisor 10000 gives 2.5, hence
    // 0.5, and speed -2 gives -0.5.
    const double v = double(speed) * tick / divisor;
    return static_cast<float>(v - std::trunc(v));
}

}  // namespace

TextureAnimationController::TextureAnimationController(int entries)
    : m_entries(static_cast<size_t>(entries > 0 ? entries : 0)) {}

IController* TextureAnimationController::Clone(IObject* owner) {
    if (!owner) return nullptr;
    auto* copy = new (std::nothrow) TextureAnimationController(GetEntryCount());
    if (!copy) return nullptr;
    copy->m_entries = m_entries;
    // The null file name keeps the parameters from being read again over the copied entries.
    copy->SetControlObject(owner, nullptr);
    return copy;
}

// An object that is not an entity changes nothing, so an earlier binding stays in force.
void TextureAnimationController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, file);
    m_node = entity;
    if (!file || !*file || m_entries.empty()) return;
    ParamReader reader;
    if (!OpenControllerParams(reader, SceneResources(entity), file)) return;
    Entry& e = m_entries[0];
    struct Key {
        const char* section;
        const char* key;
        double def;
        float* field;
    } keys[] = {
        {"TextureAnimation", "TranslateU", 0.0, &e.translateU}, {"TextureAnimation", "TranslateV", 0.0, &e.translateV},
        {"TextureAnimation", "ScaleU", 0.0, &e.scaleU},         {"TextureAnimation", "ScaleV", 0.0, &e.scaleV},
        {"TextureAnimation", "Rotate", 0.0, &e.rotate},         {"TextureAnimation", "MaxScaleU", 1.0, &e.maxScaleU},
        {"Textureanimation", "MaxScaleV", 1.0, &e.maxScaleV},
    };
    // Fields are overwritten even for keys the file lacks. A missing ScaleU thus ends as 0, which
    // switches scaling off, although a fresh entry starts with 1.
    for (const Key& k : keys) {
        double v = k.def;
        reader.GetDouble(k.section, k.key, &v, k.def);
        *k.field = static_cast<float>(v);
    }
    reader.Close();
}

void TextureAnimationController::SetEntryPart(int entry, int32_t subEntity) {
    if (entry < 0 || entry >= GetEntryCount()) return;
    m_entries[static_cast<size_t>(entry)].subEntity = subEntity;
}

void TextureAnimationController::SetEntryWord(int entry, int word, float value) {
    if (entry < 0 || entry >= GetEntryCount()) return;
    Entry& e = m_entries[static_cast<size_t>(entry)];
    float* fields[] = {&e.maxScaleU, &e.maxScaleV, &e.translateU, &e.translateV, &e.scaleU, &e.scaleV, &e.rotate};
    // Words count from 1: word 3 picks index 2, translateU. Other numbers are ignored.
    if (word >= 1 && word <= 7) *fields[word - 1] = value;
}

// A negative step count is never counted down and so runs without end; 0 with a hold time above
// zero stops the whole update. A run in progress keeps its base and state.
void TextureAnimationController::SetStepParam(int32_t steps, float holdTime, float stepSize, int32_t mirror) {
    m_steps = steps;
    m_holdTime = holdTime;
    m_stepSize = stepSize;
    m_mirror = mirror;
}

void TextureAnimationController::Step(Entry& e, uint32_t now) {
    const float B = m_stepBase, S = m_stepSize, next = B + S;
    float& U = e.offsetU;
    // Before the first step the offset is shown as 0 until the scroll is at 0.1 or below, so
    // stepping begins near the start of a round.
    if (m_stepState < 0.0f) {
        if (U > 0.1f) U = 0.0f;
        else m_stepState = 0.0f;
    } else if (m_stepState < next - 0.01f) {
        // Under way: the state follows the scroll, and the hold time starts from the last update
        // in this branch. With base 0 and size 0.25 it ends once the state reaches about 0.24.
        m_stepState = U;
        m_stepStart = now;
    } else {
        // Unsigned subtraction gives the right span even when the tick counter has wrapped past
        // zero.
        const float elapsed = static_cast<float>(now - m_stepStart) / 1000.0f;
        if (elapsed < m_holdTime) {
            m_stepState = 1.0f;
            // The clock scrolls on behind the hold. Afterwards the step completes if the scroll
            // lies at most 0.15 past the target, or has wrapped to below 0.1 at the end of a
            // round; otherwise the target stays on show.
            U = next;
        } else if (next <= U && U <= next + 0.15f) {
            U = next;
            m_stepBase = m_stepState = next;
            if (m_steps > 0) --m_steps;
        } else if (next + 0.05f >= 1.0f && U < 0.1f) {
            U = next;
            m_stepBase = m_stepState = 0.0f;
            if (m_steps > 0) --m_steps;
        } else {
            U = next;
        }
    }
    if (m_mirror == 1) U = 1.0f - U;
}

void TextureAnimationController::PreUpdate(float dt) {
    (void)dt;
    if (!m_node || (m_holdTime > 0.0f && m_steps == 0)) return;
    const uint32_t now = OS_GetTick();
    for (Entry& e : m_entries) {
        SubEntity* part = m_node->GetSubEntity(e.subEntity);
        Material* material = part ? part->GetMaterial() : nullptr;
        if (!material) continue;
        // At speed 1 a full scroll takes 10000 ticks, or 50000 for material type 6.
        const double divisor = material->type == 6 ? 50000.0 : 10000.0;
        if (e.translateU != 0.0f || e.translateV != 0.0f) {
            e.offsetU = ScrollOffset(e.translateU, double(now), divisor);
            e.offsetV = ScrollOffset(e.translateV, double(now), divisor);
        }
        if (e.scaleU != 0.0f || e.scaleV != 0.0f) {
            e.currentScaleU += e.scaleU;
            // Past the maximum the scale jumps back to 1: steps of 0.5 with maximum 2 run 1.5, 2,
            // 1. A fresh entry, with step and maximum both 1, therefore stays at 1.
            if (e.currentScaleU > e.maxScaleU) e.currentScaleU = 1.0f;
            e.currentScaleV += e.scaleV;
            if (e.currentScaleV > e.maxScaleV) e.currentScaleV = 1.0f;
        }
        if (e.rotate != 0.0f) {
            e.rotation += e.rotate;
            if (e.rotation > 360.0f) e.rotation -= 360.0f;
        }
        if (m_holdTime > 0.0f) Step(e, now);
        e.matrix.Make2DTextureTransform(Vector2(e.offsetU, e.offsetV), Vector2(e.currentScaleU, e.currentScaleV),
                                        e.rotation);
        material->textureMatrix[0] = e.matrix;
        material->textureMatrixOn = 1;
    }
}

}  // namespace VokD3D

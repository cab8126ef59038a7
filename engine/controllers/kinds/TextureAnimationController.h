// Moves, scales and turns the first texture of sub-entity materials over
// time by writing a texture matrix into each material every frame. Each
// entry drives one part; a stepped mode, shared by all entries, scrolls
// from step to step and holds at each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Matrix4.h"

namespace VokD3D {

class Entity;

class TextureAnimationController : public ITextureAnimationController {
public:
    // The factory refuses larger entry counts (and negative ones).
    static constexpr int kMaxEntries = 256;

    struct Entry {
        int32_t subEntity = 0;
        float maxScaleU = 1.0f, maxScaleV = 1.0f;
        float translateU = 0.0f, translateV = 0.0f;
        float scaleU = 1.0f, scaleV = 1.0f;
        float rotate = 0.0f;
        float offsetU = 0.0f, offsetV = 0.0f;
        float currentScaleU = 1.0f, currentScaleV = 1.0f;
        float rotation = 0.0f;
        Matrix4 matrix = Matrix4::IDENTITY;
    };

    explicit TextureAnimationController(int entries);

    IController* Clone(IObject* owner) override;
    // With a file, entry 0 reads "TranslateU", "TranslateV", "ScaleU",
    // "ScaleV", "Rotate", "MaxScaleU" of section "TextureAnimation" and
    // "MaxScaleV" of section "Textureanimation", in that order.
    void SetControlObject(IObject* object, const char* file) override;
    // Time comes from OS_GetTick; an entry whose part or material is
    // missing is passed over.
    void PreUpdate(float dt) override;
    const char* GetName() const override { return "TextureAnimation"; }

    int GetEntryCount() const override { return static_cast<int>(m_entries.size()); }
    void SetEntryPart(int entry, int32_t subEntity) override;
    // Words 1..7: max scale U, max scale V, translate U, translate V, scale
    // U, scale V, rotate.
    void SetEntryWord(int entry, int word, float value) override;
    // The stepped mode: SetStepParam (step count, hold time, step size,
    // mirror mode).
    void SetEntry(int a, float b, float c, int d) override { SetStepParam(a, b, c, d); }
    void SetStepParam(int32_t steps, float holdTime, float stepSize, int32_t mirror);

    const Entry& GetEntry(int i) const { return m_entries[static_cast<size_t>(i)]; }
    Entry& EntryAt(int i) { return m_entries[static_cast<size_t>(i)]; }
    int32_t GetStepCount() const { return m_steps; }
    float GetStepBase() const { return m_stepBase; }
    float GetStepState() const { return m_stepState; }

private:
    void Step(Entry& e, uint32_t now);

    std::vector<Entry> m_entries;
    Entity* m_node = nullptr;
    int32_t m_steps = 0;
    float m_holdTime = 0.0f;
    float m_stepSize = 0.0f;
    int32_t m_mirror = 0;
    float m_stepBase = 0.0f;
    float m_stepState = -1.0f;
    uint32_t m_stepStart = 0;
};

}  // namespace VokD3D

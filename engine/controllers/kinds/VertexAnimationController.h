// Morphs an entity between key meshes over time: every frame the positions
// and vertex colours of the two key meshes around the current time are
// blended into the parts' own buffers. It plays a number of loops, pauses
// for a while and starts again.
#pragma once
#include <cstdint>
#include <map>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Color4.h"

namespace VokD3D {

class Entity;
class Mesh;

class VertexAnimationController : public IVertexAnimationController {
public:
    struct KeyFrame {
        Mesh* mesh = nullptr;
        float time = 0.0f;
        // The frame holds a mesh reference of its own (every key mesh the
        // loader loaded, never the entity's own mesh).
        bool release = false;
    };

    VertexAnimationController() = default;
    ~VertexAnimationController() override;

    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    // Gives back the meshes of the frames that hold a reference and drops
    // every frame.
    void Clear() override;
    const char* GetName() const override { return "VertexAnimation"; }

    // Loop count (-1 endless), pause and period, in seconds.
    void SetSettings(int32_t loops, float pause, float period) override;
    // A time already present is not taken; a frame not taken gives back
    // the reference it brought.
    void AddFrame(Mesh* mesh, float time, bool release) override;
    int GetFrameCount() const override { return static_cast<int>(m_frames.size()); }
    Mesh* GetFrameMesh(int index) const override;

    float GetTime() const { return m_time; }
    int32_t GetLoopsDone() const { return m_loopsDone; }
    bool IsPaused() const { return m_paused; }
    // The blend factor and key times of the last update.
    float GetBlend() const { return m_blend; }
    float GetFromTime() const { return m_fromTime; }
    float GetToTime() const { return m_toTime; }

    // A packed 0xAARRGGBB colour blended channel by channel.
    static uint32_t BlendColour(uint32_t from, uint32_t to, float t);
    // Each byte of 0xAARRGGBB over 255.
    static Color4 UnpackColour(uint32_t packed);

private:
    static void ReleaseMesh(const KeyFrame& frame);

    Entity* m_node = nullptr;
    std::map<float, KeyFrame> m_frames;
    float m_time = 0.0f;
    float m_period = 0.0f;
    int32_t m_loops = -1;
    int32_t m_loopsDone = 0;
    float m_pause = 0.0f;
    bool m_paused = false;
    float m_pauseElapsed = 0.0f;
    float m_blend = 0.0f;
    float m_fromTime = 0.0f, m_toTime = 0.0f;
};

}  // namespace VokD3D

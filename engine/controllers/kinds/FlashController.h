// Animates a panel entity: as a flip-book that swaps the texture of its
// first part at a fixed rate, or as key frames that each set the material
// type, one or two textures with their view rectangles, and move, turn and
// scale the entity along a path of their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Entity;
class Texture;

class FlashController : public IFlashController {
public:
    static constexpr int kMaxFrames = 256;
    // "Frame%d" keys a parameter file may ask for.
    static constexpr int kMaxFrameRequests = 256;
    static constexpr int kDefaultRate = 24;

    // The per-key-frame value lists, in the adders' order.
    enum ValueList {
        MOVE_BASE_X,
        MOVE_BASE_Y,
        MOVE_SPEED,
        MOVE_LENGTH,
        MOVE_ANGLE,
        ROTATION_BASE,
        ROTATION_LIMIT,
        ROTATION_SPEED,
        SCALE_BASE,
        SCALE_LIMIT,
        SCALE_SPEED,
        VALUE_LISTS
    };

    FlashController() = default;

    IController* Clone(IObject* owner) override;
    // With a file, section "Flash": "Frames", "Times", "Type", "Step", then
    // "Frame%d" for each frame (at most 256 asked for). Needs the resource
    // manager first.
    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    // Shows (true) or hides the entity; then the enabled flag.
    void Enable(bool on) override;
    // The current frame, the loops done and the current key frame to 0.
    void Reset() override;
    const char* GetName() const override { return "Flash"; }

    bool IsPlaying() const override { return m_loopLimit == -1 || m_playing; }
    void RestartAtNextUpdate() override { m_startMode = 0; }
    void ReanchorAtNextUpdate() override { m_capture = true; }
    void SetResourceManager(ResourceManager* manager) override {
        if (manager) m_resources = manager;
    }
    // The loop limit ("Times"); -1 endless.
    void SetStartValue(int32_t value) override { m_loopLimit = value; }
    // The step added to x every frame when above 0.
    void SetSecondValue(int32_t value) override { m_step = value; }
    // The play type (0 flip-book, 3 key frames) and a value not used.
    void SetHeaderValues(int32_t second, int32_t third) override {
        m_playType = second;
        m_unusedHeader = third;
    }
    // 0 to 2; more is logged and refused. 2 gives the first sub-mesh of the
    // entity's mesh a second coordinate set for every vertex.
    void SetLayers(int32_t count) override;
    // The period of one key-frame pass, seconds.
    void SetFrameTimes(float time) override { m_period = time; }
    // The key-frame count of the record.
    void SetFrameCount(int32_t count) override { m_keyFrameCount = count; }
    void SetFrameRate(int32_t rate) override { m_rate = rate; }
    void AddFrame(const char* texture) override { AddFlipFrame(texture); }
    // The frame count after the call; 0 without a resource manager.
    int AddFlipFrame(const char* texture);
    void AddLayer1Frame(const char* texture) override { AddLayerFrame(0, texture); }
    void AddLayer2Frame(const char* texture) override { AddLayerFrame(1, texture); }
    bool AddLayerFrame(int layer, const char* texture);
    void UnloadFrames() override;
    // Material type and start time of the next key frame.
    void AddValue8(int32_t v) override { m_materialTypes.push_back(v); }
    void AddValue9(float v) override { m_startTimes.push_back(v); }
    // A value of view rectangle list 0 or 1.
    void AddIndexedValue(int list, int32_t v) override;
    // Four values of the record the controller does not use.
    void SetCurrentFrame(const int32_t values[4]) override;
    // Clamp flags: move, scale, rotation.
    void GetFrameIterator(int flag) override { m_moveClamp.push_back(flag != 0); }
    void GetFrameIterator3(int flag) override { m_scaleClamp.push_back(flag != 0); }
    void GetFrameIterator2(int flag) override { m_rotateClamp.push_back(flag != 0); }
    // AddValue .. AddValue7: move base x, move base y, move speed, move
    // length, scale base, scale limit, scale speed.
    void AddValueN(int n, float v) override;
    // AddIntValue .. AddIntValue4: move angle, rotation base, rotation
    // limit, rotation speed.
    void AddIntValueN(int n, int32_t v) override;
    int GetFrameNameCount() const override { return m_frameCount; }
    const char* GetFrameName(int i) const override;
    int GetLayerFrameCount(int layer) const override;
    const char* GetLayerFrameName(int layer, int i) const override;

    int32_t GetFrameCountLoaded() const { return m_frameCount; }
    int32_t GetCurrentFrame() const { return m_currentFrame; }
    int32_t GetLoopsDone() const { return m_loopsDone; }
    int32_t GetLoopLimit() const { return m_loopLimit; }
    int32_t GetLayerCount() const { return m_layerCount; }
    int32_t GetCurrentKeyFrame() const { return m_currentKeyFrame; }
    int32_t GetPlayType() const { return m_playType; }
    int32_t GetStep() const { return m_step; }
    int32_t GetRate() const { return m_rate; }
    float GetElapsed() const { return m_elapsed; }
    bool GetPlayingFlag() const { return m_playing; }
    float GetMoveDistance() const { return m_moveDistance; }
    float GetRotation() const { return m_rotation; }
    float GetScaleFactor() const { return m_scaleFactor; }
    void SetSpeed(float speed) { m_speed = speed; }
    Texture* GetFrameTexture(int i) const { return i >= 0 && i < m_frameCount ? m_frames[i] : nullptr; }

    // The key-frame path at d seconds into key frame k, as applied.
    void ApplyPath(int k, float d);

private:
    void AdvanceTime();
    void PlayFlipBook();
    void PlayKeyFrames();
    void ApplyKeyFrame(int k);
    void ApplyFinalPose();
    float Value(ValueList list, int k) const;
    static bool Flag(const std::vector<bool>& flags, int k) {
        return k >= 0 && k < static_cast<int>(flags.size()) && flags[static_cast<size_t>(k)];
    }
    void SetSlotTexture(int slot, Texture* texture, const std::string& name);

    int32_t m_rate = kDefaultRate;
    int32_t m_frameCount = 0;
    int32_t m_currentFrame = 0;
    int32_t m_loopLimit = -1;
    int32_t m_loopsDone = 0;
    int32_t m_step = 0;
    int32_t m_keyFrameCount = 0;
    int32_t m_currentKeyFrame = 0;
    int32_t m_layerCount = 0;
    float m_elapsed = 0.0f;
    float m_period = 0.0f;
    int32_t m_playType = 0;
    int32_t m_unusedHeader = 0;
    int32_t m_unused[4] = {0, 0, 0, 0};
    int32_t m_startMode = 0;
    bool m_capture = true;
    bool m_playing = true;
    float m_speed = 1.0f;
    float m_moveDistance = 0.0f, m_rotation = 0.0f, m_scaleFactor = 0.0f;
    Vector3 m_initialPosition, m_initialScale{1.0f, 1.0f, 1.0f};
    std::vector<float> m_values[VALUE_LISTS];
    std::vector<bool> m_moveClamp, m_rotateClamp, m_scaleClamp;
    std::vector<int32_t> m_materialTypes;
    std::vector<float> m_startTimes;
    std::vector<float> m_rects[2];
    Texture* m_frames[kMaxFrames] = {};
    std::string m_frameNames[kMaxFrames];
    // The two key-frame layers: a slot per name taken, empty where the
    // texture did not load.
    std::vector<Texture*> m_layers[2];
    std::vector<std::string> m_layerNames[2];
    ResourceManager* m_resources = nullptr;
    Entity* m_node = nullptr;
};

}  // namespace VokD3D

// The container of one scene and its frame pass.
#pragma once
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class CEngine;
class IMultiMediaDriver;
class ResourceManager;

class SceneManager {
public:
    explicit SceneManager(CEngine* engine);
    ~SceneManager();

    int Initialize();
    void SetFpsDisplay(int value) { m_fpsDisplay = value; }
    int GetFpsDisplay() const { return m_fpsDisplay; }
    void SetModelOutLienColor(Color4 colour, Vector3 offset) {
        m_outlineColour = colour;
        m_outlineOffset = offset;
    }
    Color4 GetModelOutLineColor() const { return m_outlineColour; }
    Vector3 GetModelOutLinePos() const { return m_outlineOffset; }
    void SetDriver(IMultiMediaDriver* driver) { m_driver = driver; }
    IMultiMediaDriver* GetDriver() const { return m_driver; }
    void SetResourceManager(ResourceManager* manager) { m_resources = manager; }
    ResourceManager* GetResourceManager() const { return m_resources; }
    void SetDisplaySettings(unsigned width, unsigned height, unsigned bits, bool fullScreen) {
        m_width = width;
        m_height = height;
        m_bits = bits;
        m_fullScreen = fullScreen;
    }
    CEngine* GetEngine() const { return m_engine; }

private:
    CEngine* m_engine;
    IMultiMediaDriver* m_driver = nullptr;
    ResourceManager* m_resources = nullptr;
    int m_fpsDisplay = 0;
    Color4 m_outlineColour{0, 0, 0, 0};
    Vector3 m_outlineOffset;
    unsigned m_width = 0, m_height = 0, m_bits = 0;
    bool m_fullScreen = false;
};

}  // namespace VokD3D

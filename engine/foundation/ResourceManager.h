// Reference-counted pools of the engine's resources.
#pragma once

namespace VokD3D {

class CEngine;
class IMultiMediaDriver;

class ResourceManager {
public:
    explicit ResourceManager(CEngine* engine);
    ~ResourceManager();

    // Records the form in the engine; the client form opens the packages.
    int Initialize(const char* prefix, bool client);
    void SetDriver(IMultiMediaDriver* driver) { m_driver = driver; }
    IMultiMediaDriver* GetDriver() const { return m_driver; }
    void UnloadVideoDeviceDenpendResources(bool release);
    void ReloadVideoDeviceDenpendResources();

private:
    CEngine* m_engine;
    IMultiMediaDriver* m_driver = nullptr;
};

}  // namespace VokD3D

#include "engine/scene/SceneManager.h"

namespace VokD3D {

SceneManager::SceneManager(CEngine* engine) : m_engine(engine) {}
SceneManager::~SceneManager() = default;
int SceneManager::Initialize() { return 0; }

}  // namespace VokD3D

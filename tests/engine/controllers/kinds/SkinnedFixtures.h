// Skinned models, skeletons and animations built in memory for the
// controller tests: parts with bone weights, normals and spring records; a
// skeleton of root bones; animations whose tracks move bones along x. The
// skinning benchmark builds its crowd with them too.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

namespace voktest {

struct SkinVertex {
    VokD3D::Vector3 position;
    VokD3D::Vector3 normal{0, 1, 0};
    std::vector<std::pair<int, float>> weights;  // (bone, weight)
    float springWeight = 0.0f;
    bool noInfluence = false;  // no influence record at all
};

struct SkinPart {
    std::string name = "skin";
    std::vector<SkinVertex> vertices;
    std::vector<VokD3D::SSpring> springs;
    bool normals = true;
    uint8_t nodeOnly = 0;
    int parent = -1;
};

inline std::unique_ptr<VokD3D::Mesh> BuildSkinnedMesh(const std::vector<SkinPart>& parts) {
    using namespace VokD3D;
    auto mesh = std::make_unique<Mesh>(nullptr, "", "skinned.tms");
    SubMesh* sms = mesh->CreateOwnSubMeshes(static_cast<int>(parts.size()));
    for (size_t p = 0; p < parts.size(); ++p) {
        const SkinPart& r = parts[p];
        SubMesh& sm = sms[p];
        sm.m_name = r.name;
        sm.m_nMaterial = -1;
        sm.m_nParent = r.parent;
        sm.m_nNodeOnly = r.nodeOnly;
        GeometryRecord& g = sm.m_geometry;
        const size_t n = r.vertices.size();
        g.vertexCount = static_cast<uint16_t>(n);
        if (n == 0) continue;
        g.positions = new float[n * 3];
        if (r.normals) {
            g.hasNormals = 1;
            g.normals = new float[n * 3];
        }
        g.influences = new SVertexInfluence*[n]();
        g.skinned = 1;
        for (size_t v = 0; v < n; ++v) {
            const SkinVertex& sv = r.vertices[v];
            for (int k = 0; k < 3; ++k) {
                g.positions[v * 3 + k] = (&sv.position.x)[k];
                if (g.normals) g.normals[v * 3 + k] = (&sv.normal.x)[k];
            }
            sm.m_box.Merge(sv.position);
            if (sv.noInfluence) continue;
            auto* inf = new SVertexInfluence;
            inf->count = static_cast<int32_t>(sv.weights.size());
            if (!sv.weights.empty()) inf->pairs = new SBoneWeight[sv.weights.size()];
            for (size_t k = 0; k < sv.weights.size(); ++k) {
                inf->pairs[k].boneId = sv.weights[k].first;
                inf->pairs[k].weight = sv.weights[k].second;
            }
            inf->springWeight = sv.springWeight;
            g.influences[v] = inf;
        }
        if (!r.springs.empty()) {
            g.springCount = static_cast<uint16_t>(r.springs.size());
            g.springs = new SSpring[r.springs.size()];
            for (size_t s = 0; s < r.springs.size(); ++s) g.springs[s] = r.springs[s];
        }
    }
    mesh->SetBoundsDirty();
    return mesh;
}

struct XKey {
    float time, x;
};
struct XTrack {
    int bone;
    std::vector<XKey> keys;
};

// A scene without an engine, a skeleton of root bones at the origin and the
// animations a test asks for. The test owns all of them: the controller's
// removals through the scene pass over what is not in the scene's lists.
class SkinnedScene {
public:
    explicit SkinnedScene(int bones = 4) : scene(nullptr), coreSkeleton(nullptr, "", "test.csf") {
        for (int i = 0; i < bones; ++i) {
            auto* b = new VokD3D::CoreBone;
            b->m_pCoreSkeleton = &coreSkeleton;
            coreSkeleton.AddBone(b);
        }
        coreSkeleton.CalculateState();
        skeleton = std::make_unique<VokD3D::Skeleton>(nullptr, "s", &coreSkeleton);
    }
    ~SkinnedScene() {
        entities.clear();  // controllers go with their entities, before the animations
        for (VokD3D::SkeletonAnimation* a : animations) delete a;
    }

    VokD3D::Entity* AddEntity(const std::vector<SkinPart>& parts) {
        meshes.push_back(BuildSkinnedMesh(parts));
        entities.push_back(std::make_unique<VokD3D::Entity>(&scene, "skinned", meshes.back().get(), 0, 0, 1, 0, false));
        return entities.back().get();
    }

    // An animation of the given length whose file name is file.
    VokD3D::SkeletonAnimation* Animation(float duration, const std::vector<XTrack>& tracks,
                                         const std::string& file = "walk.caf") {
        auto core = std::make_unique<VokD3D::CoreSkeletonAnimation>(nullptr, "", file.c_str());
        core->SetDuration(duration);
        for (const XTrack& t : tracks) {
            VokD3D::CoreTrack* track = core->NewTrack();
            track->SetBoneId(t.bone);
            for (const XKey& k : t.keys) {
                VokD3D::CoreKeyframe* key = core->NewKeyframe();
                key->m_fTime = k.time;
                key->m_translation = VokD3D::Vector3(k.x, 0, 0);
                key->m_rotation = VokD3D::Quaternion(0, 0, 0, 1);
                track->AddKeyframe(key);
            }
            core->AddTrack(track);
        }
        animations.push_back(new VokD3D::SkeletonAnimation(nullptr, file.c_str(), core.get()));
        cores.push_back(std::move(core));
        return animations.back();
    }

    // Bone 0 moves 0 -> 10 along x over the duration, with nine keyframes.
    VokD3D::SkeletonAnimation* Ramp(float duration, const std::string& file = "walk.caf") {
        std::vector<XKey> keys;
        for (int i = 0; i <= 8; ++i) keys.push_back({duration * i / 8.0f, 10.0f * i / 8.0f});
        return Animation(duration, {{0, keys}}, file);
    }

    VokD3D::SceneManager scene;
    VokD3D::CoreSkeleton coreSkeleton;
    std::unique_ptr<VokD3D::Skeleton> skeleton;
    std::vector<std::unique_ptr<VokD3D::CoreSkeletonAnimation>> cores;
    std::vector<VokD3D::SkeletonAnimation*> animations;
    std::vector<std::unique_ptr<VokD3D::Mesh>> meshes;
    std::vector<std::unique_ptr<VokD3D::Entity>> entities;
};

// One vertex on bone 0 with a spring tail, as the smallest skinned part.
inline SkinPart OneVertexOnBone0() {
    SkinPart p;
    p.vertices.push_back({{0, 0, 0}, {0, 1, 0}, {{0, 1.0f}}});
    return p;
}

}  // namespace voktest

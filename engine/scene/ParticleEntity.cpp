/*
 * Turns particle definitions into running effects: reads them from a file, sets up the emitter and
 * display entities, then steps and shows the particles frame by frame. CreateParticles,
 * CreateFromParser and CreateFromDefinition lead into one another, and the last picks the display
 * mode that later steps branch on. A built effect stands still until Reset makes it active;
 * PreUpdate then runs it until emission has stopped and no particle is left, or until Stop. The
 * emitter's slots link simulation and display: Update changes them, WriteBillboards and
 * PlaceClones only read them.
 */
#include "engine/scene/ParticleEntity.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffectReader.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Searcher.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// "", "n", "nu", "nul" and "null" in any case.
bool IsNullPrefix(const char* name) {
    static const char kNull[] = "null";
    const size_t n = strlen(name);
    // Also keeps the index below inside kNull. An empty name skips the loop and counts as a
    // prefix.
    if (n > 4) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kNull[i]) return false;
    return true;
}

// Display entities with nothing to show are moved here and kept, so they can be shown again
// without being created anew.
const Vector3 kParked(0.0f, ParticleEntity::kParkedY, 0.0f);

// Widened to 64 bits before the sign change, because the smallest int32 has no positive
// counterpart: -2147483648 gives 8. For 123 the last digit is 3 and the tens digit 2.
int LastDigit(int32_t v) { return static_cast<int>((v < 0 ? -(static_cast<int64_t>(v)) : v) % 10); }
int TensDigit(int32_t v) { return static_cast<int>((v < 0 ? -(static_cast<int64_t>(v)) : v) / 10 % 10); }

}  // namespace

ParticleEntity::ParticleEntity(SceneManager* scene, const String& name, int spaceId, int cutType, int creationGroup)
    : Entity(scene, name, nullptr, spaceId, cutType, creationGroup, 3, false), m_creationName(name) {
    m_kind = RO_KIND_PARTICLE_ENTITY;
    SetName("ParticleEntity");
    // Without a box the searcher never finds the entity, so the frame would
    // never step it: the default box of a mesh-less entity, around where the
    // particles are born. A template model replaces it with its own.
    const AxisAlignedBox box(-25, -25, -25, 25, 25, 25);
    SetOrigBox(box);
    SetBox(box);
}

ParticleEntity::~ParticleEntity() { DropDisplay(); }

// Runs before a rebuild, on deletion and from the destructor, so it must work when there is
// nothing left to drop. Without a scene only the references are cleared.
void ParticleEntity::DropDisplay() {
    SceneManager* scene = GetSceneManager();
    if (scene) {
        for (auto& clone : m_clones)
            if (Entity* e = clone.Get()) scene->RemoveEntity(e);
        if (Entity* model = m_model.Get()) scene->RemoveEntity(model);
    }
    m_clones.clear();
    m_model.Reset();
}

// The display entities go at once; a later call with false does not bring them back.
void ParticleEntity::MarkDelete(bool on) {
    if (on) DropDisplay();
    Entity::MarkDelete(on);
}

// The speed is held both here and in the emitter. Clone passes on the entity's value, so the two
// have to change together.
void ParticleEntity::SetPathSpeed(float speed) {
    m_pathSpeed = speed;
    if (m_emitter) m_emitter->m_pathSpeed = speed;
}

// ---- building -----------------------------------------------------------------

bool ParticleEntity::CreateParticles(const char* file, const char* modelPath) {
    if (!file || IsNullPrefix(file)) return false;
    SceneManager* scene = GetSceneManager();
    ResourceManager* resources = scene ? scene->GetResourceManager() : nullptr;
    auto* parser =
        resources ? static_cast<CEffectParamterParser*>(resources->LoadEffectParamterParser(file, 0)) : nullptr;
    if (!parser) {
        // In web mode a file that did not load is handed to the display entity, if one exists.
        // When that is accepted, the pending flag makes PreUpdate hold the billboards back until
        // it is cleared.
        if (scene && scene->IsWebMode())
            if (Entity* model = m_model.Get())
                if (model->AddResFile(file, "[list1]")) model->m_webPending = true;
        return false;
    }
    parser->Rewind();
    EffectReader in(*parser);
    const int32_t count = in.Int();
    bool built = false;
    for (int32_t i = 0; in.Ok(); ++i) {
        // This number is read before the count is tested, so one more is read after the last
        // definition: a count of 2 reads it three times.
        in.Int();
        if (i >= count) break;
        char a[260], b[260];
        // These fields are read only to move the cursor to the definition; their order and types
        // must match the file.
        in.Int();
        in.Path(a);
        in.Path(b);
        in.Int();
        in.Vec3();
        in.Int();
        in.Int();
        // CreateFromParser puts its own reader on the same parser, so it carries on where these
        // fields end. If a later definition fails, the effect built from an earlier one stays and
        // the result is still true.
        if (!in.Ok() || !CreateFromParser(parser, modelPath)) break;
        built = true;
    }
    if (!in.Ok()) PLog(0)->Output(kLogSinks, LOG_3D, "particle file %s ends inside a definition", file);
    resources->UnloadEffectParamterParser(file, false);
    return built;
}

bool ParticleEntity::CreateFromParser(CEffectParamterParser* parser, const char* modelPath) {
    if (!parser || !GetSceneManager()) return false;
    ParticleDefinition def;
    EffectReader in(*parser);
    // Read whole into a local first, so a failed read leaves the present effect untouched.
    if (!ReadParticleDefinition(in, def)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "particle definition of %s is cut short or holds too much",
                        parser->GetName());
        return false;
    }
    CreateFromDefinition(def, modelPath, parser->GetName());
    return true;
}

void ParticleEntity::CreateFromDefinition(const ParticleDefinition& def, const char* modelPath,
                                          const char* effectName) {
    SceneManager* scene = GetSceneManager();
    if (!scene) return;
    // A second definition replaces the first.
    DropDisplay();
    m_emitter.reset();
    m_effectName = effectName ? effectName : "";
    const bool web = scene->IsWebMode();
    const unsigned space = static_cast<unsigned>(GetSpaceId());

    // Billboards are the fallback: the mode changes to clones only once the model entity exists,
    // so a model that cannot be created still leaves a visible effect.
    m_mode = PARTICLE_DISPLAY_BILLBOARDS;
    if (modelPath && *modelPath && modelPath[0] != '0') {
        Entity* model = scene->CreateEntity(m_effectName, modelPath, space, 3, GetCutType(), false);
        if (model) {
            m_mode = PARTICLE_DISPLAY_CLONES;
            SetUpTemplate(model);
        } else if (!web) {
            PLog(0)->Output(kLogSinks, LOG_3D, "资源[%s]中的粒子模型创建失败", m_effectName.c_str());
        }
    }
    // The emitter comes before the billboard entity because the vertex buffers are sized by the
    // slot count it ends up with, not by the one the definition asked for.
    m_emitter = std::make_unique<ParticleEmitter>(scene);
    ApplyToEmitter(def, *m_emitter);
    if (m_mode != PARTICLE_DISPLAY_CLONES) BuildBillboardEntity(m_emitter->GetParticleCount());

    m_reportWhenDone = def.reportWhenDone;
    m_billboardWidth = def.billboardWidth;
    m_billboardHeight = def.billboardHeight;
    // The corners and the box mode must be in place before the two position calls below, which
    // build the emitter's boxes from them. Negative modes count as 0.
    m_cornerA = def.cornerA;
    m_cornerB = def.cornerB;
    m_boxMode = std::max(def.boxMode, 0);
    // The start goes first: it overwrites the end point and both boxes, and SetEndPos then sets
    // the end anew.
    SetStartPos(def.startPoint);
    SetEndPos(def.endPoint);
    m_endPointFlag = def.endPointFlag;
    m_pitchTowardEnd = def.pitchTowardEnd;
    m_orientClones = def.orientClones;
    m_follow = def.follow;
    m_emitter->m_orientToVelocity = m_mode == PARTICLE_DISPLAY_CLONES && m_orientClones && m_pitchTowardEnd;
    SetPathSpeed(def.pathSpeed);

    if (m_mode != PARTICLE_DISPLAY_CLONES) {
        SetMaterialCount(static_cast<int>(def.textures.size()));
        ResourceManager* resources = scene->GetResourceManager();
        Entity* model = m_model.Get();
        for (size_t i = 0; i < def.textures.size(); ++i) {
            Material* m = GetMaterialAt(static_cast<int>(i));
            const char* path = def.textures[i].c_str();
            auto* texture = resources ? static_cast<Texture*>(resources->LoadTexture(path, 0)) : nullptr;
            m->type = 10;
            m->cullMode = 1;
            m->depthWrite = 1;
            // A texture that did not load still keeps its material, so the frames after it keep
            // their numbers.
            if (texture) {
                m->textures[0] = texture;
                m->textureHandles[0] = texture->GetHandle();
            } else if (model) {
                if (!web) model->ReportMissingTexture(path);
                else if (model->AddResFile(path, "[list1]")) model->m_webPending = true;
            }
        }
    }
    m_loopLimit = def.frameLoopLimit;
    // The display entity is a separate object in the scene, so it needs the distance as well.
    SetCutDistance(def.cutDistance);
    if (Entity* model = m_model.Get()) model->SetCutDistance(def.cutDistance);
    // Has to follow the texture loop, since it walks the materials made there.
    ApplyMaterialWords(def);
    m_emitter->m_displayMode = m_mode;
    TransformNormal();
}

void ParticleEntity::ApplyMaterialWords(const ParticleDefinition& def) {
    // Lighting and fill map 1 to 0, 0 to 1 and anything else to 2. The fog code carries two
    // settings: 12 has last digit 2, so fog is 1, and tens digit 1, so depthWrite is 0.
    const int32_t lighting = def.lighting == 1 ? 0 : (def.lighting != 0 ? 2 : 1);
    const int32_t fog = LastDigit(def.fogCode) == 1 ? 0 : 1;
    const int tens = TensDigit(def.fogCode);
    const int32_t depthWrite = tens == 1 ? 0 : (tens == 0 ? 1 : 2);
    const int32_t fill = def.fillCode == 1 ? 0 : (def.fillCode != 0 ? 2 : 1);
    auto words = [&](Material& m) {
        m.lighting = lighting;
        m.fog = fog;
        m.depthWrite = depthWrite;
        m.fillMode = fill;
    };
    auto typeByLighting = [&](Entity* e) {
        // Other lighting values leave the type as it was, for example 10 on a billboard texture.
        if (!e || (def.lighting != 2 && def.lighting != 0)) return;
        for (int i = 0; i < e->GetMaterialCount(); ++i) e->GetMaterialAt(i)->type = def.lighting == 2 ? 13 : 8;
    };
    Entity* model = m_model.Get();
    typeByLighting(model);
    typeByLighting(this);
    // A model keeps its own colours and takes just the four words; the definition's colours go to
    // billboard materials only.
    if (m_mode == PARTICLE_DISPLAY_CLONES) {
        if (model)
            for (int i = 0; i < model->GetMaterialCount(); ++i) words(*model->GetMaterialAt(i));
        return;
    }
    auto colours = [&](Material& m) {
        m.ambient = def.colours[0];
        m.diffuse = def.colours[1];
        m.emissive = def.colours[3];
        m.specular = Color4(0, 0, 0, 0);
        m.power = 0.0f;
        words(m);
    };
    for (int i = 0; i < GetMaterialCount(); ++i) colours(*GetMaterialAt(i));
    // Without textures no material of the entity is ever copied onto the
    // billboards: their stand-in takes what those materials would have had.
    if (GetMaterialCount() == 0 && model && model->GetMaterialCount() > 0) colours(*model->GetMaterialAt(0));
}

void ParticleEntity::BuildBillboardEntity(int slots) {
    SceneManager* scene = GetSceneManager();
    Entity* board = scene->CreateEntity(m_effectName, static_cast<unsigned>(GetSpaceId()), 3, GetCutType());
    if (!board) return;
    // Its material stands in until a definition's texture material is
    // copied over it: a particle material (vertex colours with their alpha,
    // both faces, no depth writes), never an opaque lit surface that would
    // show every quad white.
    board->SetMaterialCount(1);
    Material* m = board->GetMaterialAt(0);
    m->type = 10;
    m->cullMode = 1;
    m->depthWrite = 1;
    GeometryRecord& g = board->GetOwnGeometry();
    g.Clear();
    // Each quad is two triangles without shared vertices, so 100 slots take 600 vertices and 1800
    // position floats. A count of 0 or less allocates nothing, and WriteBillboards tests for that.
    const size_t vertices = static_cast<size_t>(std::max(slots, 0)) * 6;
    if (vertices > 0) {
        g.positions = new float[vertices * 3]();
        g.normals = new float[vertices * 3]();
        g.colours = new uint32_t[vertices]();
        g.texCoords[0] = new float[vertices * 2]();
        g.hasNormals = 1;
        g.hasColours = 1;
        g.texCoordSetCount = 1;
        g.texCoordSizes[0] = 2;
    }
    // The buffers are zeroed and nothing counts as drawn until WriteBillboards fills them.
    g.vertexCount = 0;
    board->Translate(kParked);
    board->SaveMaterials();
    m_model = EntityRef<>(board);
}

void ParticleEntity::SetUpTemplate(Entity* model) {
    SetOrigBox(model->GetOrigBox());
    SetBox(model->GetOrigBox());
    model->Translate(kParked);
    model->SaveMaterials();
    m_model = EntityRef<>(model);
    m_clones.clear();
    // The template itself is slot 0 and shows the first live particle, so five particles need only
    // four further clones.
    m_clones.emplace_back(model);
}

// ---- placing ------------------------------------------------------------------

void ParticleEntity::SetStartPos(const Vector3& p) {
    // Both boxes get the same place, so the path between their centres has no length until
    // SetEndPos moves the second. The last box must be set first, because SetBox aims the path
    // from it.
    if (m_emitter) {
        m_emitter->SetLastBox(p + m_cornerA, p + m_cornerB);
        m_emitter->SetBox(p + m_cornerA, p + m_cornerB);
    }
    m_startPoint = p;
    // The end falls back to the start: with p at x = 1 and the entity at x = 10, the relative end
    // is 1 and the end point 11.
    m_relativeEnd = p;
    m_endPoint = p + GetTranslate();
}

void ParticleEntity::SetEndPos(const Vector3& v) {
    m_endPoint = v;
    if (m_emitter) m_emitter->m_endPoint = v;
    // With a parent, the position is taken from the full transform instead of the entity's own
    // translation. Only the position is subtracted; rotation and scale are not undone.
    const Vector3 position = GetParent() ? GetTransform().getTrans() : GetTranslate();
    m_relativeEnd = v - position;
    if (m_boxMode != 0 && m_emitter) m_emitter->SetBox(m_relativeEnd + m_cornerA, m_relativeEnd + m_cornerB);
    if (m_mode == PARTICLE_DISPLAY_CLONES && m_orientClones) {
        Vector3 d = m_relativeEnd - m_startPoint;
        d.Normalize();
        // The small x keeps the vector from becoming zero when the direction is straight up or
        // down, which would leave no angle to measure. Straight up becomes +X, a quarter turn.
        Vector3 horizontal(d.x == 0.0f ? 0.01f : d.x, 0.0f, d.z);
        horizontal.Normalize();
        const float yawAngle = Vector3(0, 0, 1).CalcAngle(horizontal);
        // The turn about Y that brings +Z onto the horizontal direction.
        Quaternion yaw;
        // The angle has no side, so the sign of x supplies it: a direction along -X turns by -90
        // degrees, one along +X by +90.
        yaw.FromAngleAxis(horizontal.x < 0.0f ? -yawAngle : yawAngle, Vector3(0, 1, 0));
        m_endOrientation = yaw;
        // The right-hand factor acts first: yaw to the horizontal direction, then tilt from there
        // up or down to the real one.
        if (m_pitchTowardEnd) m_endOrientation = horizontal.GetRotationTo(d) * yaw;
    }
}

void ParticleEntity::Reset() {
    // Nothing else sets this flag, so a new or cloned effect needs a Reset before it runs.
    m_active = true;
    m_loopsDone = 0;
    m_done = false;
    if (m_emitter) m_emitter->Reset();
    // Mode 2 keeps the end fixed and works out the offset again; mode 1 keeps the offset and moves
    // the end. If an entity without a parent goes from x = 0 to 5 with its end at 8, mode 2 leaves
    // the end at 8 with offset 3, and mode 1 gives 13 with offset 8.
    if (m_boxMode == 2) SetEndPos(m_endPoint);
    else if (m_boxMode == 1) SetEndPos(GetTranslate() + m_relativeEnd);
    TransformNormal();
}

void ParticleEntity::Stop() {
    // Ends the effect at once: live particles are hidden instead of living out their time, and
    // m_done is not set.
    m_active = false;
    if (m_emitter) m_emitter->m_stopped = true;
    if (m_mode == PARTICLE_DISPLAY_CLONES) ParkClones();
    else if (Entity* model = m_model.Get()) model->Translate(kParked);
}

void ParticleEntity::ParkClones() {
    for (auto& clone : m_clones)
        if (Entity* e = clone.Get()) e->Translate(kParked);
}

// ---- the frame ----------------------------------------------------------------

void ParticleEntity::PreUpdate(float dt) {
    SceneManager* scene = GetSceneManager();
    if (!m_emitter || !scene) return;
    Entity* model = m_model.Get();
    if (m_mode == PARTICLE_DISPLAY_BILLBOARDS) {
        // These returns come before the removal check, so hidden or waiting billboards are neither
        // stepped nor removed.
        if (!model || !model->IsVisible()) return;
        if (scene->IsWebMode() && (model->m_webPending || model->m_webScriptPending)) return;
    }
    // Both flags are needed, and m_done is set only for an effect that reports its end. The entity
    // removes itself here, so no member may be touched afterwards.
    if (m_done && m_removeRequest) {
        for (auto& clone : m_clones)
            if (Entity* e = clone.Get()) scene->RemoveEntity(e);
        m_clones.clear();
        scene->RemoveEntity(this);
        return;
    }
    if (!m_active) return;
    if (m_mode == PARTICLE_DISPLAY_BILLBOARDS) UpdateMaterialFrame();
    // The transform and spawn rotation must reach the emitter before Update, so that new particles
    // use this frame's placement.
    m_emitter->SetTransform(GetTransform());
    m_emitter->SetSpawn(Vector3(m_ownAngles[0], m_ownAngles[1], m_ownAngles[2]), GetRotate());
    m_particlesUpdated = m_emitter->Update(dt * m_timeScale);
    // A stopped emitter may still have live particles, so the effect ends only when a step neither
    // spawned nor updated a slot.
    if (m_emitter->m_stopped && m_particlesUpdated < 1) {
        m_active = false;
        if (m_reportWhenDone) m_done = true;
        else ParkClones();
        // One last write finds no live particle, sets the vertex count to 0 and parks the quads.
        if (m_mode == PARTICLE_DISPLAY_BILLBOARDS) WriteBillboards();
        return;
    }
    if (m_mode == PARTICLE_DISPLAY_BILLBOARDS) WriteBillboards();
    else if (m_mode == PARTICLE_DISPLAY_CLONES) PlaceClones();
}

void ParticleEntity::UpdateMaterialFrame() {
    Entity* board = m_model.Get();
    const int count = GetMaterialCount();
    if (count < 2) {
        m_frame = 0;
    } else {
        // Moves one material per call, whatever the frame time. With 4 materials and a limit of 2,
        // the sequence returns to 0 twice, then runs to 3 and stays there. A limit of 0 or less
        // repeats without end.
        const int next = (m_frame + 1) % count;
        if (next == 0 && m_loopLimit > 0) {
            if (m_loopsDone < m_loopLimit) {
                ++m_loopsDone;
                m_frame = 0;
            }
            // else the last material stays
        } else {
            m_frame = next;
        }
    }
    if (board && count > 0) board->CopyMaterialCounted(0, *GetMaterialAt(m_frame));
}

void ParticleEntity::WriteBillboards() {
    Entity* board = m_model.Get();
    if (!board) return;
    GeometryRecord& g = board->GetOwnGeometry();
    SceneManager* scene = GetSceneManager();
    Camera* camera = scene->GetCameraFromSpaceID(GetSpaceId());
    // Without a camera there is no direction to face, so the last geometry stays as it is. The
    // flag keeps the message from being logged again each frame.
    if (!camera) {
        if (!m_cameraMissingLogged)
            PLog(0)->Output(kLogSinks, LOG_3D, "particles of %s: no camera shows space %d", m_effectName.c_str(),
                            GetSpaceId());
        m_cameraMissingLogged = true;
        return;
    }
    const Vector3 d = camera->GetDirection();
    // Builds the plane the quads lie in. For a camera looking along +Z this gives right = +X and
    // up = +Y, and the normal points back at the camera.
    Vector3 right = Vector3(0, 1, 0).CrossProduct(d);
    right.Normalize();
    Vector3 up = d.CrossProduct(right);
    up.Normalize();
    const Vector3 normal = -d;
    const Vector3 scale = GetScale();
    const uint32_t flags = m_emitter->m_flags;
    AxisAlignedBox box;
    int live = 0;
    // The buffers were sized for the slot count at build time, so a larger count needs a new build
    // first.
    const int capacity = g.positions ? m_emitter->GetParticleCount() : 0;
    for (int j = 0; j < capacity; ++j) {
        const Particle* p = m_emitter->GetParticle(j);
        if (!p->alive) continue;
        // Base size, entity scale and particle size multiply: 0.2 wide at scale 2 and size 1.5
        // gives 0.6. The z parts play no role in a flat quad.
        float width = m_billboardWidth * scale.x, height = m_billboardHeight * scale.y;
        if (flags & PARTICLE_SIZE) {
            width *= p->size.x;
            height *= p->size.y;
        }
        Vector3 r = right, u = up;
        if (flags & PARTICLE_SPIN) {
            Quaternion spin;
            // Turning about the normal keeps the quad facing the camera.
            spin.FromAngleAxis(Math::ToRadians(p->spin), normal);
            r = spin * r;
            u = spin * u;
        }
        const Vector3 at = p->origin + p->offset;
        const Vector3 rh = r * (width / 2), uh = u * (height / 2);
        // Top left, bottom left, top right, then bottom left, bottom right, top right. kUV follows
        // the same order, so the two must change together.
        const Vector3 corners[6] = {at + uh - rh, at - uh - rh, at + uh + rh, at - uh - rh, at - uh + rh, at + uh + rh};
        static const float kUV[6][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 0}};
        const uint32_t colour = Color4(p->colour[0], p->colour[1], p->colour[2], p->colour[3]).GetAsARGB();
        for (int k = 0; k < 6; ++k) {
            // Indexed by live particles, not by slot, so the quads lie without gaps. If slots 0
            // and 2 are alive, slot 2 fills vertices 6 to 11.
            const size_t v = static_cast<size_t>(live) * 6 + static_cast<size_t>(k);
            g.positions[v * 3] = corners[k].x;
            g.positions[v * 3 + 1] = corners[k].y;
            g.positions[v * 3 + 2] = corners[k].z;
            g.normals[v * 3] = normal.x;
            g.normals[v * 3 + 1] = normal.y;
            g.normals[v * 3 + 2] = normal.z;
            g.colours[v] = colour;
            g.texCoords[0][v * 2] = kUV[k][0];
            g.texCoords[0][v * 2 + 1] = kUV[k][1];
            box.Merge(corners[k]);
        }
        ++live;
    }
    m_triangles = live * 2;
    // Fits 16 bits because the slot count is capped: 4096 quads make 24576 vertices.
    g.vertexCount = static_cast<uint16_t>(live * 6);
    if (live > 0) {
        // The corners already hold final positions, so the quads' entity sits at the origin. The
        // box is replaced only when it has taken in at least one quad.
        board->SetOrigBox(box);
        board->Translate(Vector3(0, 0, 0));
    } else {
        board->Translate(kParked);
    }
    board->RegisterUpdate();
}

void ParticleEntity::PlaceClones() {
    SceneManager* scene = GetSceneManager();
    Entity* model = m_model.Get();
    if (!model) return;
    const Vector3 scale = GetScale();
    size_t used = 0;
    for (int j = 0; j < m_emitter->GetParticleCount(); ++j) {
        const Particle* p = m_emitter->GetParticle(j);
        if (!p->alive) continue;
        if (used == m_clones.size()) m_clones.emplace_back();
        Entity* clone = m_clones[used].Get();
        // Clones are made on first need, so their number follows the largest count of particles
        // alive at once, not the pool size. If cloning fails, the remaining particles are not
        // shown this frame.
        if (!clone) {
            clone = scene->CloneEntity(model);
            if (!clone) break;
            clone->SaveMaterials();
            m_clones[used] = EntityRef<>(clone);
        }
        ++used;
        clone->Translate(p->origin + p->offset);
        clone->Scale(p->size * scale);
        clone->SetTransparency(p->colour[3]);
        // The turns build on each other, so their order matters: spin about the emission
        // direction, then the entity's rotation, then the particle's own. A particle at rest has
        // no direction of travel and takes the end orientation.
        clone->RotateAbs(m_emitter->m_emissionDirection, Math::ToRadians(p->spin));
        clone->Rotate(GetRotate());
        if (m_orientClones) clone->Rotate(p->velocity.IsZero() ? m_endOrientation : p->orientation);
        clone->RegisterUpdate();
    }
    // Slots left over from a busier frame are parked for reuse: after five live particles, three
    // now leave slots 3 and 4 to hide.
    for (size_t i = used; i < m_clones.size(); ++i)
        if (Entity* e = m_clones[i].Get()) e->Translate(kParked);
}

// ---- cloning ------------------------------------------------------------------

ParticleEntity* ParticleEntity::Clone() {
    SceneManager* scene = GetSceneManager();
    Entity* model = m_model.Get();
    if (!scene || !m_emitter || !model) return nullptr;
    // This also changes the source's model, not just the copy.
    if (model->GetCutType() == 0) model->SetCutType(CSearcher::GetCutType(3));
    ParticleEntity* c =
        scene->CreateParticleEntity(GetName(), static_cast<unsigned>(model->GetSpaceId()), 3, model->GetCutType());
    if (!c) return nullptr;
    c->m_effectName = m_effectName;
    // The copy must stand in its place before the start and end points are set, since both are
    // worked out against its position.
    c->Translate(GetTranslate());
    c->SetVisibleState(true, false);
    c->m_mode = m_mode;
    // The position and speed calls further down write into the emitter, so it has to exist by
    // then.
    c->m_emitter.reset(m_emitter->Clone());
    if (m_mode == PARTICLE_DISPLAY_CLONES) {
        if (Entity* t = scene->CloneEntity(model)) c->SetUpTemplate(t);
    } else {
        // BuildBillboardEntity names its entity after m_effectName, so the field holds this
        // entity's name during the call and is put back afterwards.
        c->m_effectName = GetName();
        c->BuildBillboardEntity(m_emitter->GetParticleCount());
        c->m_effectName = m_effectName;
        c->m_billboardWidth = m_billboardWidth;
        c->m_billboardHeight = m_billboardHeight;
    }
    c->m_emitter->m_displayMode = m_mode;
    c->m_reportWhenDone = m_reportWhenDone;
    // The same order as in CreateFromDefinition: corners and box mode, then start, then end.
    c->m_cornerA = m_cornerA;
    c->m_cornerB = m_cornerB;
    c->m_boxMode = m_boxMode;
    c->SetStartPos(m_startPoint);
    c->SetEndPos(m_endPoint);
    c->SetPathSpeed(m_pathSpeed);
    c->m_endPointFlag = m_endPointFlag;
    c->m_orientClones = m_orientClones;
    c->m_follow = m_follow;
    // Materials with their textures (each reference counted once more).
    c->SetMaterialCount(GetMaterialCount());
    // Billboards pick their frames from the entity's own materials, so the copy needs the full set
    // to run the same sequence.
    for (int i = 0; i < GetMaterialCount(); ++i) c->CopyMaterialCounted(i, *GetMaterialAt(i));
    c->m_loopLimit = m_loopLimit;
    return c;
}

}  // namespace VokD3D

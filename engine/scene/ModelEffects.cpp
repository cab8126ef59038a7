/*
 * Turns effect scripts and dotted part names into controllers on an entity. LoadEffectScript
 * obtains a parser and runs a ScriptLoader over it, which reads a header and then record after
 * record; a record's handler reads its fields, finds or makes the controller and sets it up. Part
 * names take a shorter way, through HookBuilder to the Apply and AddDefault functions. Records
 * carry no length, so a handler has to consume its bytes even when it can apply nothing. After a
 * failed read the loader stops, and what earlier records set up stays.
 */
#include "engine/scene/ModelEffects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <algorithm>
#include <string>

#include "engine/controllers/ControllerFactory.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/EffectReader.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Counts of lights, names, frames and texts in one record; a file asking
// for more is not an effect file.
constexpr int32_t kMaxRecordItems = 256;

// The controller of the type the entity (or, with search, its parts and the
// entities after it) already has, as the kind; null when none.
template <class Kind>
Kind* Existing(Entity* entity, unsigned type, bool search) {
    return ControllerCast<Kind>(entity->GetController(type, search));
}

// A new controller of the kind from the factory of the entity's scene.
template <class Kind>
Kind* Make(Entity* entity, unsigned type, int argument = 0) {
    return CreateControllerAs<Kind>(entity->GetSceneManager(), type, argument);
}

// Puts a new controller into the entity's table; the entity owns it then.
// A controller the table refuses is destroyed rather than lost.
void Register(Entity* entity, IController* c) {
    if (!entity->SetController(c)) delete c;
}

// Kinds whose binding places them in the table themselves (light map,
// shadow): should a binding not have done so, the loader does, so the
// controller is never left without an owner.
void EnsurePlaced(Entity* entity, IController* c) {
    // The test compares the pointer and not just the type, so a different controller of the same
    // type in that place does not count as this one.
    if (entity->GetHostController(c->GetType()) != c) Register(entity, c);
}

// An integer of a name piece: its leading decimal digits (an optional sign),
// 0 when there are none, held within the int range.
int64_t PieceInt(const String& piece) {
    // 64 bits leave room for one step past the limit: the largest value still multiplied is
    // 2147483646, which gives about 21.5 billion at most before the clamp. "12ab" gives 12, "-7"
    // gives -7 and "x" gives 0.
    const char* p = piece.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < 2147483647) v = v * 10 + (*p - '0');
    if (v > 2147483647) v = 2147483647;
    return negative ? -v : v;
}

// A stream number: the value times 10^(3 - its length), so 5, 50 and 500
// all give 500.
float StreamNumber(const String& piece) {
    // The length counts characters, sign included: "25" gives 25 * 10 = 250, "1234" gives 1234 /
    // 10 = 123.4 and "-5" gives -5 * 10 = -50. Capping the length at 300 keeps the power of ten
    // within what a double can hold.
    const int len = static_cast<int>(piece.size());
    return static_cast<float>(static_cast<double>(PieceInt(piece)) * std::pow(10.0, 3 - std::min(len, 300)));
}

// Rebuilds the dotted name from its pieces, so that ApplyStreamPart can compare it with whole part
// names.
String Join(const std::vector<String>& pieces) {
    String out;
    for (size_t i = 0; i < pieces.size(); ++i) out += (i ? "." : "") + pieces[i];
    return out;
}

// Records 311 and 1. Each answers what the public operation answers and
// tells in streamOk whether the record was read to its end.
bool AddParticles(CEffectParamterParser* parser, Entity* entity, bool& streamOk) {
    // The early returns read nothing, so they report a good stream.
    streamOk = true;
    if (!entity || !parser || entity->GetController(CONTROLLER_PARTICLE, true)) return false;
    auto* c = Make<IParticleController>(entity, CONTROLLER_PARTICLE);
    if (!c) {
        // No controller to read the record: it is read past all the same.
        EffectReader in(*parser);
        streamOk = SkipParticleSet(in);
        return false;
    }
    // A record cut short still has its controller registered: the return value tells that one was
    // made, streamOk how the reading went.
    streamOk = c->CreateByName(parser, entity);
    Register(entity, c);
    return true;
}

// Adds one particle entry to the controller found on the entity, its parts or the entities after
// it, making one if there is none. True means a new controller was made; adding to an existing one
// answers false.
bool ReuseParticles(CEffectParamterParser* parser, Entity* entity, bool& streamOk) {
    streamOk = true;
    if (!entity || !parser) return false;
    auto* c = Existing<IParticleController>(entity, CONTROLLER_PARTICLE, true);
    const bool made = !c;
    if (made && !(c = Make<IParticleController>(entity, CONTROLLER_PARTICLE))) {
        EffectReader in(*parser);
        streamOk = SkipParticleEntry(in);
        return false;
    }
    streamOk = c->CreateFromEntity(parser, entity, entity->GetCreationGroup());
    // Raised after CreateFromEntity, which therefore starts with the count from before this entry.
    c->SetParticleCount(c->GetParticleCount() + 1);
    if (made) Register(entity, c);
    return made;
}

// Applies one script to one entity. It holds the file name and the parser by reference, so both
// must outlast it, and m_in reads through the same parser that records 311 and 1 hand to the
// particle functions.
class ScriptLoader {
public:
    ScriptLoader(const String& file, Entity* entity, SceneManager* scene, CEffectParamterParser& parser)
        : m_file(file), m_entity(entity), m_scene(scene), m_parser(parser), m_in(parser) {}

    // False when the stream stopped early (unknown id or failed read).
    bool Run(bool& consumedOnePanel);

private:
    bool Record(int32_t id);
    // Returns false so that a caller can log and leave in one statement.
    bool Stop(const char* why, int32_t id) {
        PLog(0)->Output(kLogSinks, LOG_3D, "effect file %s: %s (record %d at byte %d); the rest is not applied",
                        m_file.c_str(), why, id, m_parser.GetCursor());
        return false;
    }
    bool EffectsOn() const;
    IFlashController* FlashFor(bool& made);

    bool TextureAnimation();
    bool Flash302();
    bool Wave();
    bool PointLight();
    bool Material();
    bool LightMap();
    bool AfterImage();
    bool Rump();
    bool Motion();
    bool WeaponEff();
    bool VertexAnimation();
    bool Shadow();
    bool Flash316();

    const String& m_file;
    Entity* m_entity;
    SceneManager* m_scene;
    CEffectParamterParser& m_parser;
    EffectReader m_in;
};

// An m_panelValue of 0 starts the file from its header. Another value makes an .OCE file go on
// with one record at the parser's present position, and gives other files a run without records
// that answers true. consumedOnePanel turns true only when a record 316 of an .OCE file has been
// read with its trailer.
bool ScriptLoader::Run(bool& consumedOnePanel) {
    consumedOnePanel = false;
    const size_t dot = m_file.rfind('.');
    // The comparison is case-sensitive: "a.OCE" matches and "a.oce" does not.
    const bool oce = dot != std::string::npos && m_file.compare(dot, std::string::npos, ".OCE") == 0;
    int32_t count;
    if (m_entity->m_panelValue == 0) {
        m_parser.Rewind();
        count = m_in.Int();
        // The second header number is read only to move past it. A count of zero or less leaves
        // the loop below unentered.
        m_in.Int();
    } else {
        count = oce ? 1 : 0;
    }
    if (!m_in.Ok()) return Stop("no header", 0);
    for (int32_t r = 0; r < count; ++r) {
        int32_t id;
        // No id is read for a continued panel: 316 is assumed. Clearing m_panelValue makes the
        // following ids come from the stream again.
        if (m_entity->m_panelValue != 0 && oce) {
            id = 316;
            m_entity->m_panelValue = 0;
        } else {
            id = m_in.Int();
            if (!m_in.Ok()) return Stop("ends before a record", 0);
        }
        if (!Record(id)) return false;
        // One more number follows the record's own fields; leaving it unread would make it the
        // next id.
        m_in.Int();  // trailer
        if (!m_in.Ok()) return Stop("ends inside a record", id);
        // An .OCE file is applied one 316 record at a time: the run ends here even when count
        // promises more.
        if (id == 316 && oce) {
            consumedOnePanel = true;
            return true;
        }
    }
    return true;
}

// A handler answers false only when its data could not be read or a count is too large. A missing
// controller, a missing mesh or switched-off effects count as success, so the records behind them
// still apply.
bool ScriptLoader::Record(int32_t id) {
    bool ok;
    switch (id) {
    case 301: ok = TextureAnimation(); break;
    case 302: ok = Flash302(); break;
    case 303: ok = Wave(); break;
    case 304: ok = PointLight(); break;
    case 305: ok = Material(); break;
    case 306: ok = LightMap(); break;
    case 307: ok = AfterImage(); break;
    case 308: ok = Rump(); break;
    case 309: ok = Motion(); break;
    case 310: ok = WeaponEff(); break;
    case 311:
        // AddParticles returns without reading when a controller exists, and the loader would then
        // take its next number from inside this record. The set is therefore read past here.
        if (m_entity->GetController(CONTROLLER_PARTICLE, true)) ok = SkipParticleSet(m_in);
        else AddParticles(&m_parser, m_entity, ok);
        break;
    case 1: ReuseParticles(&m_parser, m_entity, ok); break;
    case 4:
    case 312: ok = VertexAnimation(); break;
    case 313: ok = Shadow(); break;
    case 316: ok = Flash316(); break;
    // With no length to go by, an unknown record cannot be stepped over.
    default: return Stop("unknown record id", id);
    }
    if (!ok || !m_in.Ok()) return Stop("record cut short or out of bounds", id);
    return true;
}

// Asked by the after-image and rump records only, and after their fields are read, so switching
// effects off does not shift the stream.
bool ScriptLoader::EffectsOn() const { return m_entity->GetSceneManager() && m_scene->GetEffectSetting() != 0; }

// Looks for a controller on the entity alone, as search is false. A new one is made with the
// argument 1, for the single entry written here.
bool ScriptLoader::TextureAnimation() {
    float v[7];
    for (float& x : v) x = m_in.Real();
    if (!m_in.Ok()) return false;
    auto* c = Existing<ITextureAnimationController>(m_entity, CONTROLLER_TEXTURE_ANIMATION, false);
    if (!c) {
        c = Make<ITextureAnimationController>(m_entity, CONTROLLER_TEXTURE_ANIMATION, 1);
        if (!c) return true;
        c->SetControlObject(m_entity, nullptr);
        Register(m_entity, c);
    }
    // The first five numbers fill words 3 to 7 of entry 0 and the last two fill words 1 and 2:
    // v[0] goes to word 3, v[4] to word 7 and v[5] to word 1.
    for (int i = 0; i < 5; ++i) c->SetEntryWord(0, 3 + i, v[i]);
    c->SetEntryWord(0, 1, v[5]);
    c->SetEntryWord(0, 2, v[6]);
    return true;
}

// Finds a flash controller or makes one tied to the scene's resources and this file's name. A new
// one comes back unregistered with made set, which leaves registering to the caller; a found one
// keeps its earlier binding.
IFlashController* ScriptLoader::FlashFor(bool& made) {
    made = false;
    if (auto* c = Existing<IFlashController>(m_entity, CONTROLLER_FLASH, true)) return c;
    auto* c = Make<IFlashController>(m_entity, CONTROLLER_FLASH);
    if (!c) return nullptr;
    c->SetResourceManager(m_scene->GetResourceManager());
    c->SetControlObject(m_entity, m_file.c_str());
    made = true;
    return c;
}

bool ScriptLoader::Flash302() {
    const int32_t start = m_in.Int();
    const int32_t second = m_in.TruncatedInt();
    if (!m_in.Ok()) return false;
    bool made;
    IFlashController* c = FlashFor(made);
    if (!c) return true;
    c->SetStartValue(start);
    c->SetSecondValue(second);
    if (made) Register(m_entity, c);
    return true;
}

bool ScriptLoader::Wave() {
    // Declarators are evaluated from left to right, so the reads follow the file's order. As
    // arguments of a single call they could run in another order and mix up the values.
    const float period = m_in.Real(), height = m_in.Real(), wavelength = m_in.Real();
    if (!m_in.Ok()) return false;
    auto* c = Existing<IWaveController>(m_entity, CONTROLLER_WAVE, true);
    const bool made = !c;
    if (made) {
        c = Make<IWaveController>(m_entity, CONTROLLER_WAVE);
        if (!c) return true;
        c->SetControlObject(m_entity, nullptr);
    }
    // Runs for a found controller too, so a later wave record replaces the earlier parameters.
    c->SetParam(period, height, wavelength);
    if (made) Register(m_entity, c);
    return true;
}

bool ScriptLoader::PointLight() {
    const Vector3 position = m_in.Vec3();
    const Color4 a = m_in.Colour(), d = m_in.Colour(), s = m_in.Colour();
    float r[6];
    for (float& x : r) x = m_in.Real();
    // Nothing is looked up or changed before the whole record is known to be readable.
    if (!m_in.Ok()) return false;
    auto* c = Existing<IPointLightController>(m_entity, CONTROLLER_POINT_LIGHT, true);
    const bool made = !c;
    if (made) {
        c = Make<IPointLightController>(m_entity, CONTROLLER_POINT_LIGHT);
        if (!c) return true;
        c->SetControlObject(m_entity, nullptr);
    }
    c->SetParam(position, a, d, s, r[0], r[1], r[2], r[3], r[4], r[5]);
    c->Enable(true);
    if (made) Register(m_entity, c);
    return true;
}

// The second number and the texts are read and dropped; the controller takes the type, four
// colours, shininess and fog.
bool ScriptLoader::Material() {
    const int32_t type = m_in.Int();
    m_in.Int();
    const int32_t texts = m_in.Int();
    // A negative count passes this test and simply reads no texts.
    if (!m_in.Ok() || texts > kMaxRecordItems) return false;
    for (int32_t i = 0; i < texts && m_in.Ok(); ++i) {
        char dropped[260];
        m_in.Path(dropped);
    }
    const Color4 ambient = m_in.Colour(), diffuse = m_in.Colour(), specular = m_in.Colour(), emissive = m_in.Colour();
    const float shininess = m_in.Real(), fog = m_in.Real();
    if (!m_in.Ok()) return false;
    auto* c = Existing<IMaterialController>(m_entity, CONTROLLER_MATERIAL, true);
    const bool made = !c;
    if (made) {
        c = Make<IMaterialController>(m_entity, CONTROLLER_MATERIAL);
        if (!c) return true;
        c->SetControlObject(m_entity, nullptr);
    }
    c->SetType(type);
    c->SetAmbient(ambient);
    c->SetDiffuse(diffuse);
    c->SetSpecular(specular);
    c->SetEmissive(emissive);
    c->SetShininess(shininess);
    // The file's fog number maps to the controller's setting: 0 gives 2, 1 gives 0, and anything
    // else, such as 0.5, gives 1.
    c->SetFogEnable(fog == 0.0f ? 2 : (fog == 1.0f ? 0 : 1));
    c->Enable(true);
    if (made) Register(m_entity, c);
    return true;
}

// This form of the record starts with two extra numbers, hence the true. A new controller is
// filled before it is bound, and as binding may place it in the table, EnsurePlaced registers it
// only if needed.
bool ScriptLoader::LightMap() {
    LightMapRecord record;
    if (!ReadLightMapRecord(m_in, record, true)) return false;
    auto* c = ControllerCast<ILightMapController>(m_entity->GetController(CONTROLLER_LIGHT_MAP, false));
    const bool made = !c;
    if (made && !(c = Make<ILightMapController>(m_entity, CONTROLLER_LIGHT_MAP, 0))) return true;
    ApplyLightMapRecord(*c, record);
    if (made) {
        c->SetControlObject(m_entity, nullptr);
        EnsurePlaced(m_entity, c);
    }
    return true;
}

bool ScriptLoader::AfterImage() {
    const float first = m_in.Real();
    const int32_t frames = m_in.Int();
    float v[8];
    for (float& x : v) x = m_in.Real();
    if (!m_in.Ok()) return false;
    if (!EffectsOn()) return true;
    auto* c = Existing<IAfterImageController>(m_entity, CONTROLLER_AFTER_IMAGE, true);
    const bool made = !c;
    if (made && !(c = Make<IAfterImageController>(m_entity, CONTROLLER_AFTER_IMAGE))) return true;
    c->SetParam(first, frames, v);
    // A new and a found after-image both end up switched off; the record only prepares them.
    c->Enable(false);
    if (made) {
        c->SetControlObject(m_entity, nullptr);
        Register(m_entity, c);
    }
    return true;
}

bool ScriptLoader::Rump() {
    const bool material = m_in.Int() != 0;
    const int32_t frames = m_in.Int();
    if (!m_in.Ok()) return false;
    if (!EffectsOn()) return true;
    auto* c = Existing<IRumpController>(m_entity, CONTROLLER_RUMP, true);
    const bool made = !c;
    if (made && !(c = Make<IRumpController>(m_entity, CONTROLLER_RUMP))) return true;
    c->SetParam(material, frames);
    if (made) {
        c->SetControlObject(m_entity, nullptr);
        Register(m_entity, c);
    }
    return true;
}

bool ScriptLoader::Motion() {
    const float speed = m_in.Real();
    // The key stands between the speed and the axis in the file, so it is read before the axis
    // although SetParam takes it last.
    char key[260];
    m_in.Path(key);
    const Vector3 axis = m_in.Vec3();
    if (!m_in.Ok()) return false;
    auto* c = Existing<IMotionController>(m_entity, CONTROLLER_MOTION, true);
    const bool made = !c;
    if (made && !(c = Make<IMotionController>(m_entity, CONTROLLER_MOTION))) return true;
    c->SetParam(speed, axis.x, axis.y, axis.z, key);
    if (made) {
        c->SetControlObject(m_entity, nullptr);
        Register(m_entity, c);
    }
    return true;
}

bool ScriptLoader::WeaponEff() {
    const int32_t value = m_in.Int();
    char first[260], second[260];
    m_in.Path(first);
    m_in.Path(second);
    const Vector3 v = m_in.Vec3();
    if (!m_in.Ok()) return false;
    auto* c = Existing<IWeaponEffController>(m_entity, CONTROLLER_WEAPON_EFFECT, true);
    if (!c) {
        if (!(c = Make<IWeaponEffController>(m_entity, CONTROLLER_WEAPON_EFFECT))) return true;
        Register(m_entity, c);
    }
    c->SetParam(value, first, second, v.x, v.y, v.z);
    // Binding runs for each such record, also when the controller was found, and after the
    // parameters are set.
    c->SetControlObject(m_entity, nullptr);
    return true;
}

// Gives the controller a list of mesh frames with times, the entity's own mesh standing at time 0.
// All names and times are read before any mesh is loaded, so a mesh that is missing or does not
// match costs its own frame and not the position in the stream.
bool ScriptLoader::VertexAnimation() {
    const int32_t a = m_in.Int();
    const float b = m_in.Real(), cc = m_in.Real();
    const int32_t frames = m_in.Int();
    if (!m_in.Ok() || frames > kMaxRecordItems) return false;
    struct Frame {
        std::string name;
        float time;
    };
    std::vector<Frame> list;
    for (int32_t i = 0; i < frames && m_in.Ok(); ++i) {
        char name[260];
        m_in.Path(name);
        const float time = m_in.Real();
        if (m_in.Ok()) list.push_back({name, time});
    }
    if (!m_in.Ok()) return false;
    Mesh* own = m_entity->GetMesh();
    if (!own) return true;
    auto* c = Existing<IVertexAnimationController>(m_entity, CONTROLLER_VERTEX_ANIMATION, true);
    const bool made = !c;
    if (made) {
        if (!(c = Make<IVertexAnimationController>(m_entity, CONTROLLER_VERTEX_ANIMATION))) return true;
        c->SetControlObject(m_entity, nullptr);
    }
    c->SetSettings(a, b, cc);
    c->AddFrame(own, 0.0f, false);
    ResourceManager* resources = m_scene->GetResourceManager();
    for (const Frame& f : list) {
        // Without a resource manager each mesh counts as missing.
        auto* mesh = resources ? static_cast<Mesh*>(resources->LoadMesh(f.name.c_str(), 0)) : nullptr;
        if (!mesh) {
            if (m_scene->IsWebMode()) {
                // In web mode a missing mesh is not logged as an error: the file is noted on the
                // entity, and m_webPending is set when AddResFile answers true.
                if (m_entity->AddResFile(f.name.c_str(), "[list1]")) m_entity->m_webPending = true;
            } else {
                PLog(0)->Output(kLogSinks, LOG_3D, "VertexAnimation特效文件[%s]中定义无效的Mesh文件:%s", m_file.c_str(),
                                f.name.c_str());
            }
            continue;
        }
        // A frame must match the own mesh, first in the number of submeshes and then in the
        // vertices of each. Meshes refused here are unloaded at once; those that pass go to
        // AddFrame and are not unloaded by this method.
        if (mesh->GetSubMeshCount() != own->GetSubMeshCount()) {
            PLog(0)->Output(kLogSinks, LOG_3D,
                            "ERROR: VertexAnimation from [%s(顶点数：%d)]: %s(顶点数：%d) vertex number not match "
                            "with first frame[1]",
                            m_file.c_str(), own->GetSubMeshCount(), f.name.c_str(), mesh->GetSubMeshCount());
            resources->UnloadMesh(mesh, true);
            continue;
        }
        bool match = true;
        for (int i = 0; i < own->GetSubMeshCount() && match; ++i) {
            const SubMesh* mine = own->GetSubMesh(i);
            const SubMesh* theirs = mesh->GetSubMesh(i);
            // A null submesh counts as 0 vertices, so two null ones match.
            const int ownCount = mine ? mine->m_geometry.vertexCount : 0;
            const int frameCount = theirs ? theirs->m_geometry.vertexCount : 0;
            if (ownCount != frameCount) {
                PLog(0)->Output(kLogSinks, LOG_3D,
                                "ERROR: VertexAnimation from [%s(顶点数：%d)]: %s(顶点数：%d) vertex number not match "
                                "with first frame[2]",
                                m_file.c_str(), ownCount, f.name.c_str(), frameCount);
                match = false;
            }
        }
        if (!match) {
            resources->UnloadMesh(mesh, true);
            continue;
        }
        c->AddFrame(mesh, f.time, true);
    }
    // Registered even if all listed frames were refused; a new controller then has just the own
    // mesh as a frame.
    if (made) Register(m_entity, c);
    return true;
}

bool ScriptLoader::Shadow() {
    // This record has no fields, so returning early leaves nothing unread. An existing shadow
    // stays as it is.
    if (m_entity->GetController(CONTROLLER_SHADOW, false)) return true;
    auto* c = Make<IShadowController>(m_entity, CONTROLLER_SHADOW);
    if (!c) return true;
    c->SetMode(4);
    c->SetControlObject(m_entity, nullptr);
    EnsurePlaced(m_entity, c);
    c->MakeShadowFileNames();
    c->LoadShadowTexture();
    c->Enable(true);
    return true;
}

// Reads a header and then one entry per frame. A negative frame count becomes 0 for the controller
// and leaves the entry loop unentered; one above 256 fails the record.
bool ScriptLoader::Flash316() {
    const int32_t start = m_in.Int(), second = m_in.Int(), layers = m_in.Int(), third = m_in.Int();
    const float frameTime = m_in.Real();
    const int32_t frames = m_in.Int();
    if (!m_in.Ok() || frames > kMaxRecordItems) return false;
    bool made;
    IFlashController* c = FlashFor(made);
    // With no controller the entries are still read to their end.
    if (c) {
        c->SetStartValue(start);
        c->SetHeaderValues(second, third);
        c->SetLayers(layers);
        c->SetFrameTimes(frameTime);
        c->SetFrameCount(std::max(frames, 0));
        if (made) Register(m_entity, c);
    }
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t v8 = m_in.Int();
        const float v9 = m_in.Real();
        char layer1[260], layer2[260], list0[512], list1[512];
        m_in.Path(layer1);
        m_in.Path(layer2);
        m_in.Path(list0);
        m_in.Path(list1);
        int32_t current[4];
        for (int32_t& x : current) x = m_in.TruncatedInt();
        const uint8_t flag1 = m_in.Byte();
        float group1[5];
        // Only three numbers of group1 come in a row; the fourth follows int1 in the file and is
        // read after it.
        for (int k = 0; k < 3; ++k) group1[k] = m_in.Real();
        const int32_t int1 = m_in.TruncatedInt();
        group1[3] = m_in.Real();
        const uint8_t flag2 = m_in.Byte();
        float group2[3];
        for (float& x : group2) x = m_in.Real();
        const uint8_t flag3 = m_in.Byte();
        int32_t ints[3];
        for (int32_t& x : ints) x = m_in.TruncatedInt();
        // Checked before the entry touches the controller, so an entry cut short adds nothing
        // while the ones before it remain.
        if (!m_in.Ok()) return false;
        if (!c) continue;
        c->AddValue8(v8);
        c->AddValue9(v9);
        c->AddLayer1Frame(layer1);
        c->AddLayer2Frame(layer2);
        const char* lists[2] = {list0, list1};
        for (int l = 0; l < 2; ++l) {
            // Empty pieces are skipped: "3,7,,12" adds 3, 7 and 12. A piece without leading digits
            // adds 0.
            for (const String& piece : String(lists[l]).split(",")) {
                if (piece.empty()) continue;
                c->AddIndexedValue(l, static_cast<int32_t>(PieceInt(piece)));
            }
        }
        c->SetCurrentFrame(current);
        c->GetFrameIterator(flag1 != 0);
        // The first argument picks the target: group1 goes to 1 to 4 and group2 to 5 to 7, while
        // int1 and ints go to the integer targets 1 to 4.
        c->AddValueN(1, group1[0]);
        c->AddValueN(2, group1[1]);
        c->AddValueN(3, group1[2]);
        c->AddIntValueN(1, int1);
        c->AddValueN(4, group1[3]);
        c->GetFrameIterator3(flag2 != 0);
        c->AddValueN(5, group2[0]);
        c->AddValueN(6, group2[1]);
        c->AddValueN(7, group2[2]);
        c->GetFrameIterator2(flag3 != 0);
        c->AddIntValueN(2, ints[0]);
        c->AddIntValueN(3, ints[1]);
        c->AddIntValueN(4, ints[2]);
    }
    const size_t dot = m_file.rfind('.');
    const bool oce = dot != std::string::npos && m_file.compare(dot, std::string::npos, ".OCE") == 0;
    // FlashFor may have found a controller bound to another entity. In web mode that entity's
    // resource files are then noted on this one as well.
    if (c && !oce && m_scene->IsWebMode())
        if (auto* controlled = dynamic_cast<Entity*>(c->GetControlObject()))
            if (controlled != m_entity)
                for (const String& name : controlled->GetResFiles()) m_entity->AddResFile(name.c_str(), "[list1]");
    return true;
}

// The apply flag is passed along, but LoadEffectScript does not read it.
bool HookLoader(const String& name, Entity* entity, SceneManager* scene, bool apply) {
    return LoadEffectScript(name, entity, scene, apply);
}

// Only stream parts use the index, which selects their entry in the texture animation controller.
// A kind not listed answers false.
bool HookBuilder(ESpecialPart kind, const std::vector<String>& pieces, Entity* entity, int index) {
    switch (kind) {
    case SPECIAL_STREAM: return ApplyStreamPart(pieces, entity, index);
    case SPECIAL_WAVE: return ApplyWavePart(pieces, entity);
    case SPECIAL_FLASH: return ApplyFlashPart(pieces, entity);
    case SPECIAL_AFTER_IMAGE: return AddDefaultAfterImage(entity);
    case SPECIAL_RUMP: return AddDefaultRump(entity);
    }
    return false;
}

}  // namespace

// Reads a light map record into r without touching a controller. withLeadingInts tells whether two
// extra numbers stand in front; the wrong choice puts the later fields out of step. After false, r
// may be only partly filled.
bool ReadLightMapRecord(EffectReader& in, LightMapRecord& r, bool withLeadingInts) {
    if (withLeadingInts) {
        in.Int();
        in.Int();
    }
    r.first = in.Real();
    for (float& x : r.groupA) x = in.Real();
    for (float& x : r.groupB) x = in.Real();
    r.second = in.Real();
    r.third = in.Int();
    const int32_t lights = in.Int();
    if (!in.Ok() || lights > kMaxRecordItems) return false;
    // The vector is sized from the count before its numbers are read, which is why the count is
    // held to 256 first. A negative count gives no lights.
    r.lights.assign(static_cast<size_t>(std::max(lights, 0)), {});
    for (auto& l : r.lights)
        for (float& x : l) x = in.Real();
    const int32_t names = in.Int();
    if (!in.Ok()) return false;
    r.names.clear();
    // The controller keeps 256 frames; the rest are read past so the fields
    // after them stay in step. A count beyond the file's bytes fails at its
    // first missing text.
    for (int32_t i = 0; i < names && in.Ok(); ++i) {
        std::string text;
        // Text has to stay on the left of the test: it then runs even when the list is full, which
        // is what moves the stream past the surplus names.
        if (in.Text(text) && r.names.size() < size_t(kMaxLightMapNames)) r.names.push_back(std::move(text));
    }
    // Logged only once all texts were read, so a count that runs off the end of the file shows up
    // as a failed read instead.
    if (in.Ok() && names > kMaxLightMapNames)
        PLog(0)->Output(kLogSinks, LOG_WARNING, "light map of %s: %d textures, the first %d kept",
                        in.Parser().GetFilePath(), names, kMaxLightMapNames);
    r.a = in.Int();
    r.b = in.Int();
    r.flag = in.Int() != 0;
    for (float& x : r.rest) x = in.Real();
    r.last = in.Int();
    return in.Ok();
}

void ApplyLightMapRecord(ILightMapController& c, const LightMapRecord& r) {
    const int count = static_cast<int>(r.lights.size());
    c.SetSettings(r.first, r.second, r.third);
    // Counts go in before the items are set by index, here and for the names below.
    c.SetLightCount(count);
    // Values 1 to 5 come from groupA and 6 to 9 from groupB. With no lights, value 5 is set to 1
    // in place of the file's number.
    for (int i = 0; i < 5; ++i) c.SetEnvironmentValue(1 + i, i == 4 && count <= 0 ? 1.0f : r.groupA[i]);
    for (int i = 0; i < 4; ++i) c.SetEnvironmentValue(6 + i, r.groupB[i]);
    // The file gives no tenth value.
    c.SetEnvironmentValue(10, 0.0f);
    for (int i = 0; i < count; ++i) {
        const auto& l = r.lights[static_cast<size_t>(i)];
        c.SetLight(i, l[0], l[1], l[2], l[3], l[4]);
    }
    // Texture frames and colour keys are separate lists: a record with
    // frames and no middle key keeps its frames.
    const int kept = std::min(static_cast<int>(r.names.size()), kMaxLightMapNames);
    c.SetNameCount(kept);
    for (int i = 0; i < kept; ++i) c.SetLightName(i, r.names[static_cast<size_t>(i)].c_str());
    c.SetRemaining(r.a, r.b, r.flag, r.rest, r.last);
}

// Connects the scene's two seams to this code: one for whole scripts, one for single special
// parts.
void InstallModelEffects(SceneManager& scene) {
    scene.Seams().SetModelScriptLoader(HookLoader);
    scene.Seams().SetSpecialPartBuilder(HookBuilder);
}

// True means the run ended without a stop. False also covers a missing argument and a file that
// could not be loaded; since effects applied before a stop remain, it does not mean the entity is
// unchanged.
bool LoadEffectScript(const String& file, Entity* entity, SceneManager* scene, bool) {
    if (file.empty() || !scene || !entity) return false;
    ResourceManager* resources = scene->GetResourceManager();
    auto* parser =
        resources ? static_cast<CEffectParamterParser*>(resources->LoadEffectParamterParser(file.c_str(), 0)) : nullptr;
    if (!parser) {
        // In web mode an absent script is noted on the entity as a resource, but only when it has
        // a mesh whose format version is not 2.
        if (scene->IsWebMode() && entity->GetMesh() && entity->GetMesh()->GetFormatVersion() != 2)
            if (entity->AddResFile(file.c_str(), "[list1]")) entity->m_webPending = true;
        return false;
    }
    bool onePanel = false;
    // The loader is a temporary and is gone at the end of this statement, before the parser it
    // refers to is given back.
    const bool whole = ScriptLoader(file, entity, scene, *parser).Run(onePanel);
    resources->UnloadEffectParamterParser(file.c_str(), true);
    return whole;
}

// Drops the stream state, so true tells that a controller was made, not that its record was
// complete.
bool AddParticleEffect(CEffectParamterParser* parser, Entity* entity) {
    bool streamOk;
    return AddParticles(parser, entity, streamOk);
}

// False can still mean that an entry was added, namely to a controller that already existed.
bool ReuseParticleEffect(CEffectParamterParser* parser, Entity* entity) {
    bool streamOk;
    return ReuseParticles(parser, entity, streamOk);
}

// Refuses when the entity, its parts or the entities after it already have an after-image, so
// settings made by a script are kept. A new one starts switched off.
bool AddDefaultAfterImage(Entity* entity) {
    if (!entity || entity->GetController(CONTROLLER_AFTER_IMAGE, true)) return false;
    auto* c = Make<IAfterImageController>(entity, CONTROLLER_AFTER_IMAGE);
    if (!c) return false;
    const float v[8] = {0.8f, 0.0f, 0.0f, 1.0f, 0.0f, 0.6f, 0.9f, 1.0f};
    c->SetParam(1.2f, 6, v);
    c->SetControlObject(entity, nullptr);
    c->Enable(false);
    Register(entity, c);
    return true;
}

// Unlike the after-image, an existing rump controller is bound again and given the default
// parameters; the answer is then false, since nothing new was made.
bool AddDefaultRump(Entity* entity) {
    if (!entity) return false;
    auto* c = Existing<IRumpController>(entity, CONTROLLER_RUMP, true);
    const bool made = !c;
    if (made && !(c = Make<IRumpController>(entity, CONTROLLER_RUMP))) return false;
    c->SetControlObject(entity, nullptr);
    c->SetParam(true, 5);
    if (made) Register(entity, c);
    return made;
}

// Uses up to seven pieces. Pieces s, 5, 25, 3, 2, 150, 1 give 500 and 250 for words 3 and 4 of the
// entry, then 3, 2, 1.5 and 1 for SetEntry. Missing pieces after the second leave zeros.
bool ApplyStreamPart(const std::vector<String>& pieces, Entity* entity, int entry) {
    if (!entity || pieces.size() < 2) return false;
    auto* c = Existing<ITextureAnimationController>(entity, CONTROLLER_TEXTURE_ANIMATION, true);
    const bool made = !c;
    if (made) {
        // The controller is made with entries for all parts of the group, because later calls find
        // it and fill their own entry. Names are compared in lower case by their first piece: with
        // pieces[0] "s", parts "s.1" and "S.2" make two entries. The pieces themselves must
        // therefore arrive in lower case.
        int entries = 0;
        for (SubEntity* part : entity->GetParts()) {
            const std::vector<String> own = String(part->GetName()).toLowerCase().split(".");
            entries += !own.empty() && own[0] == pieces[0];
        }
        if (!(c = Make<ITextureAnimationController>(entity, CONTROLLER_TEXTURE_ANIMATION, entries))) return false;
        c->SetControlObject(entity, nullptr);
    }
    float value1 = StreamNumber(pieces[1]), value2 = 0.0f;
    int32_t value3 = 0, value4 = 0, value6 = 0;
    float value5 = 0.0f;
    // The word "billboard" may stand as the third or fourth piece; the value of that place then
    // stays 0.
    for (size_t i = 2; i <= 3 && i < pieces.size(); ++i) {
        if (pieces[i] == "billboard") entity->SetBillBoard(true);
        else if (i == 2) value2 = StreamNumber(pieces[i]);
        else value3 = static_cast<int32_t>(PieceInt(pieces[i]));
    }
    if (pieces.size() > 4 && !pieces[4].empty()) value4 = static_cast<int32_t>(PieceInt(pieces[4]));
    if (pieces.size() > 5) value5 = static_cast<float>(PieceInt(pieces[5])) / 100.0f;
    if (pieces.size() > 6) value6 = static_cast<int32_t>(PieceInt(pieces[6]));
    // Only entries the controller has: a reused controller may have fewer.
    if (entry >= 0 && entry < c->GetEntryCount()) {
        const String joined = Join(pieces);
        // Stays at the part count, one past the last index, when no name matches.
        int index = entity->GetSubEntityCount();
        for (int i = 0; i < entity->GetSubEntityCount(); ++i)
            if (String(entity->GetSubEntity(i)->GetName()).toLowerCase() == joined) {
                index = i;
                break;
            }
        c->SetEntryPart(entry, index);
        c->SetEntryWord(entry, 3, value1);
        c->SetEntryWord(entry, 4, value2);
    }
    c->SetEntry(value3, static_cast<float>(value4), value5, value6);
    if (made) Register(entity, c);
    return made;
}

// The last piece is not read as a value: four pieces give period and height, five also the
// wavelength, and fewer keep the defaults. Pieces w, 500, 20, 300, x give 5.0, -0.2 and 3.0.
bool ApplyWavePart(const std::vector<String>& pieces, Entity* entity) {
    if (!entity) return false;
    auto* c = Existing<IWaveController>(entity, CONTROLLER_WAVE, true);
    const bool made = !c;
    if (made) {
        if (!(c = Make<IWaveController>(entity, CONTROLLER_WAVE))) return false;
        c->SetControlObject(entity, nullptr);
    }
    float period = 5.0f, height = -0.2f, wavelength = 5.0f;
    if (pieces.size() >= 4) {
        period = static_cast<float>(PieceInt(pieces[1])) / 100.0f;
        height = -static_cast<float>(PieceInt(pieces[2])) / 100.0f;
    }
    if (pieces.size() >= 5) wavelength = static_cast<float>(PieceInt(pieces[3])) / 100.0f;
    c->SetParam(period, height, wavelength);
    if (made) Register(entity, c);
    return made;
}

bool ApplyFlashPart(const std::vector<String>& pieces, Entity* entity) {
    if (!entity || !entity->GetMesh()) return false;
    Mesh* mesh = entity->GetMesh();
    auto* c = Existing<IFlashController>(entity, CONTROLLER_FLASH, true);
    const bool made = !c;
    if (!made) {
        // Frames from an earlier call go first, so that the list is built afresh below.
        c->UnloadFrames();
    } else {
        if (!(c = Make<IFlashController>(entity, CONTROLLER_FLASH))) return false;
        SceneManager* scene = entity->GetSceneManager();
        c->SetResourceManager(scene ? scene->GetResourceManager() : nullptr);
        c->SetControlObject(entity, nullptr);
    }
    // A missing, zero or negative number adds no frames, and a large one is held to 256.
    const int64_t n = pieces.size() > 1 ? std::min<int64_t>(PieceInt(pieces[1]), 256) : 0;
    const SubMesh* first = mesh->GetSubMesh(0);
    const MeshMaterial* material = first ? mesh->GetMaterial(first->m_nMaterial) : nullptr;
    if (n > 0 && material && !material->m_textureNames.empty() && !material->m_textureNames[0].empty()) {
        const std::string name = material->m_textureNames[0];
        // The plain name is the first frame and numbering starts at 1: fire.tga with n = 3 gives
        // fire.tga, fire1.tga and fire2.tga.
        c->AddFrame(name.c_str());
        // The numbered frames go between the name and its extension; a name
        // of fewer than four characters has no extension to keep.
        const size_t cut = name.size() >= 4 ? name.size() - 4 : name.size();
        const std::string rest = name.substr(0, cut), extension = name.substr(cut);
        for (int64_t i = 1; i < n; ++i) c->AddFrame((rest + std::to_string(i) + extension).c_str());
    }
    if (pieces.size() > 2 && pieces[2] == "fire") entity->SetBillBoard(true);
    // Without a fourth piece the controller keeps the rate it has.
    if (pieces.size() > 3) c->SetFrameRate(static_cast<int32_t>(PieceInt(pieces[3])));
    if (made) Register(entity, c);
    return made;
}

}  // namespace VokD3D

// Particle definitions of effect files (emitter parameters and key blocks):
// the bytes are read as a run of definitions; each one read whole is put
// into an emitter, which then simulates a few steps. No read may leave the
// parser's buffer, no count may grow the emitter beyond its limits, and no
// particle may be found outside the slots.
#include <cstdint>
#include <filesystem>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"
#include "engine/scene/EffectReader.h"
#include "engine/scene/ParticleDefinition.h"
#include "engine/scene/SceneManager.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;
using vokfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("particle_definition");
    static ResourceManager manager(nullptr);
    static SceneManager scene(nullptr);
    static bool configured = false;
    if (!configured) {
        RegisterEngineResourceKinds(manager);
        configured = true;
        std::filesystem::create_directories(folder.path + "/fx");
        manager.SetResourceRoot(folder.path.c_str());
    }
    if (!vokfuzz::WriteFile(folder.path + "/fx/p.cce", data, size)) return 0;
    auto* parser = static_cast<CEffectParamterParser*>(manager.LoadEffectParamterParser("fx\\p.cce", 0));
    if (!parser) return 0;
    parser->Rewind();
    EffectReader in(*parser);
    for (int n = 0; n < 8; ++n) {
        ParticleDefinition def;
        const bool whole = ReadParticleDefinition(in, def);
        Require(parser->GetCursor() >= 0 && parser->GetCursor() <= CEffectParamterParser::kDataSize);
        if (!whole) break;
        Require(def.keys.size() <= static_cast<size_t>(ParticleEmitter::kMaxKeys));
        Require(def.textures.size() <= static_cast<size_t>(ParticleDefinition::kMaxTextures));
        Require(def.boxMode <= 2 && def.cutDistance > 0.0f);
        ParticleEmitter emitter(&scene);
        ApplyToEmitter(def, emitter);
        Require(emitter.GetParticleCount() <= ParticleEmitter::kMaxParticles);
        emitter.SetLastBox(def.startPoint + def.cornerA, def.startPoint + def.cornerB);
        emitter.SetBox(def.endPoint + def.cornerA, def.endPoint + def.cornerB);
        emitter.Reset();
        for (float dt : {0.0f, 0.016f, 0.5f, 0.016f}) {
            const int touched = emitter.Update(dt);
            Require(touched >= 0 && touched <= emitter.GetParticleCount());
        }
        Require(emitter.GetParticle(emitter.GetParticleCount()) == nullptr);
    }
    manager.UnloadEffectParamterParser("fx\\p.cce", true);
    return 0;
}

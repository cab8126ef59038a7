// Effect-parameter files: the bytes are loaded as an effect file and as a
// mesh file carrying an effect section, then walked record by record the
// way the model effect loader reads them, with every count taken from the
// data. No read may leave the parser's buffer or a caller's text buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "fuzz/FuzzSupport.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"

using namespace VokD3D;

namespace {

using vokfuzz::Require;
using vokfuzz::WriteFile;

// One walk over the record stream; false once a read is refused.
struct Walker {
    CEffectParamterParser& p;
    bool ok = true;

    int Int() {
        int32_t v = 0;
        ok = ok && p.ReadInt(&v);
        return ok ? v : 0;
    }
    void Reals(int n) {
        for (int i = 0; i < n && ok; ++i) {
            double d;
            ok = p.ReadReal(&d);
        }
    }
    void Byte() {
        uint8_t b;
        ok = ok && p.ReadByte(&b);
    }
    template <size_t N>
    void Path() {
        char text[N];
        memset(text, 'x', N);
        if (!ok) return;
        ok = p.ReadPath(text);
        Require(memchr(text, 0, N) != nullptr);
    }
    // Counts come from the data: bounded the way a careful reader bounds them.
    int Count(int limit) {
        int n = Int();
        return n < 0 ? 0 : n > limit ? limit : n;
    }

    void Record(int id) {
        switch (id) {
        case 301: Reals(7); break;
        case 302: Int(), Reals(1); break;
        case 303: Reals(3); break;
        case 304: Reals(21); break;
        case 305: {
            Int(), Int();
            for (int n = Count(64), i = 0; i < n && ok; ++i) Path<260>();
            Reals(18);
            break;
        }
        case 306: {
            Int(), Int(), Reals(11), Int();
            for (int c = Count(64), i = 0; i < c && ok; ++i) Reals(5);
            for (int m = Count(64), i = 0; i < m && ok; ++i) Path<260>();
            Int(), Int(), Int(), Reals(4), Int();
            break;
        }
        case 307: Reals(1), Int(), Reals(8); break;
        case 308: Int(), Int(); break;
        case 309: Reals(1), Path<260>(), Reals(3); break;
        case 310: Int(), Path<260>(), Path<260>(), Reals(3); break;
        case 4:
        case 312: {
            Int(), Reals(2);
            for (int f = Count(256), i = 0; i < f && ok; ++i) Path<260>(), Reals(1);
            break;
        }
        case 313: break;
        case 316: {
            Int(), Int(), Int(), Int(), Reals(1);
            for (int n = Count(256), i = 0; i < n && ok; ++i) {
                Int(), Reals(1), Path<260>(), Path<260>(), Path<512>(), Path<512>(), Reals(4), Byte(), Reals(3);
                Reals(2), Byte(), Reals(3), Byte(), Reals(3);
            }
            break;
        }
        default: break;  // unknown ids carry only their trailer
        }
        Int();  // trailer
    }

    void Walk() {
        int records = Count(2000);
        Int();  // rate
        for (int r = 0; r < records && ok; ++r) {
            int id = Int();
            // Records 1 and 311 go on with emitter definitions read elsewhere.
            if (id == 1 || id == 311) break;
            Record(id);
            Require(p.GetCursor() >= 0 && p.GetCursor() <= CEffectParamterParser::kDataSize);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("effect");
    static ResourceManager manager(nullptr);
    static bool configured = false;
    if (!configured) {
        RegisterEngineResourceKinds(manager);
        configured = true;
        std::filesystem::create_directories(folder.path + "/fx");
        manager.SetResourceRoot(folder.path.c_str());
    }
    if (!WriteFile(folder.path + "/fx/e.cce", data, size) || !WriteFile(folder.path + "/fx/e.tms", data, size))
        return 0;
    for (const char* name : {"fx\\e.cce", "fx\\e.tms"}) {
        Resource* r = manager.LoadEffectParamterParser(name, 0);
        if (!r) {
            Require(manager.GetPool(RESPOOL_EFFECT_PARAM).Count() == 0);
            continue;
        }
        auto* p = static_cast<CEffectParamterParser*>(r);
        Require(p->GetDataSize() >= 0 && p->GetDataSize() <= CEffectParamterParser::kDataSize);
        Walker{*p}.Walk();
        // A second user goes on from the shared cursor, then starts over.
        Walker{*p}.Walk();
        p->Rewind();
        Walker{*p}.Walk();
        manager.UnloadEffectParamterParser(name, true);
    }
    return 0;
}

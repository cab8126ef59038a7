// Game loading: the manifest, the rule file's global tables, the string
// pools, the function library and the per-class sub-attribute lists.
//
// Manifest (UGD, plain): tag (10, not compared), game data id (16), then
// NUL-terminated names: rule file, resource file, scene file, server file,
// then one OBJ file per further rule space.
//
// Rule file (UGR, coded), before its rule body:
//   tag "VOK.1.011"+NUL (10), game data id (16)
//   gates      u16 n, n bytes: names separated by "^", ending at a NUL or after n bytes
//   libraries  u16 count, 284 bytes each: f32 version, name[260], 3 x u32 (ignored),
//              u32 first id, u32 last id (both replaced when loaded)
//   attributes u16 count, 8 bytes each: u32 type, u16 flags, u16 ignored
//   actor      u16 class, u16 name attribute, u16 id attribute
//   functions  u16 count, 272 bytes each (see SFuncInterface; 3 bytes after each count)
//   classes    u16 count; per class a 76-byte head (u32 at 0: low 16 bits the
//              attribute count n; u32 at 52, u8 at 56, u32 at 60 kept), then
//              n-element arrays: u16 global index, u32 type, u16 array length,
//              5 x u32 (initial expression, store, chat, development, place),
//              3 x u8 (distribution flags)
//
// ".subattr" (raw, optional, beside the manifest, named like the rule file):
//   tag (10), id (16, not compared), u16 class count, then per class u16
//   (ignored), u16 n and n u16 values, stored at positions n down to 1.
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/data/DataFile.h"
#include "game/runtime/data/VokData.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE | LOGSINK_VIEW;
constexpr unsigned char kNoteSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr const char* kTag = "VOK.1.011";
constexpr size_t kTagBytes = 10;

// Slot defaults of a class: absent type, no initial expression, and the
// keywords "no_store", "no_chat", "no_dev" and "svrcli".
constexpr uint32_t kAbsentType = 2;
constexpr int32_t kNoStore = 169, kNoChat = 166, kNoDev = 164, kSvrCli = 145;

// Position of the last path separator ("\" or "/"), read as GBK text: a
// backslash that is the trail byte of a double-byte character is not one.
size_t LastSeparator(const std::string& path) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') last = i;
    }
    return last;
}

// The name with the text from its last "." (after the last separator)
// replaced by `extension`.
std::string WithExtension(const std::string& name, const char* extension) {
    size_t sep = LastSeparator(name);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + extension;
    return name.substr(0, dot) + extension;
}

// A fixed text field of the file: false when it has no NUL inside the field.
bool FixedText(const uint8_t* field, size_t size, char* out) {
    const void* nul = memchr(field, 0, size);
    if (!nul) return false;
    memcpy(out, field, static_cast<const uint8_t*>(nul) - field + 1);
    return true;
}

}  // namespace

int CVokData::GetMaxAttribNum() const {
    return m_globalAttribs.size() <= 20 ? 21 : static_cast<int>(m_globalAttribs.size());
}

bool CVokData::Fail(const char* format, const std::string& name) {
    PLog(0)->Output(kSinks, LOG_ERROR, format, name.c_str());
    if (m_nReadState == READSTATE_WEB_LOADING) snprintf(m_szFailFile, sizeof m_szFailFile, "%s", name.c_str());
    return false;
}

// From a package the names are its entries' names as they stand; from disk
// they lie under the data folder.
bool CVokData::ReadData(CVokDataFile& file, const std::string& name, bool coded) {
    std::string path = m_fileReader.GetPackageName()[0] ? name : std::string(m_szDataDir) + name;
    return m_fileReader.ReadFileByNameOrMemory(&file, path.c_str(), coded) == 1;
}

bool CVokData::ReadGameFile(CVokDataFile& file, const char* name, bool coded) {
    if (!name || !*name) return false;
    if (!vokplat::IsConfinedRelative(name)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "game file %s leaves the game's folder; not read", name);
        return false;
    }
    return ReadData(file, name, coded);
}

SRuleBounds CVokData::Bounds() const {
    SRuleBounds b;
    for (const SFuncInterface& f : m_funcDefs) b.funcParamCounts.push_back(f.paramCount);
    b.substanceCount = uint32_t(m_substances.size());
    return b;
}

void CVokData::ConvertPoolText(void* self, char* text) { static_cast<CVokData*>(self)->ConvertCharCode(text); }

bool CVokData::LoadUGD(const char* path, bool headerOnly) {
    if (m_nReadState != READSTATE_NONE) return false;
    if (m_eNetType == NET_CLIENT && m_bWebMode) {
        m_nReadState = READSTATE_WEB_LOADING;
        if (!m_bDataReady) {
            m_nReadState = READSTATE_NONE;
            return false;
        }
    } else {
        m_nReadState = READSTATE_LOCAL_LOADED;
        m_bDataReady = true;
    }
    m_szFailFile[0] = 0;
    if (LoadAll(path ? path : "", headerOnly)) {
        if (m_nReadState == READSTATE_WEB_LOADING) m_nReadState = READSTATE_WEB_LOADED;
        OnGameLoaded();
        return true;
    }
    // Half a game is no game: nothing read stays, and the host may load again.
    ClearUGDData();
    m_nReadState = READSTATE_NONE;
    return false;
}

bool CVokData::LoadAll(const char* path, bool headerOnly) {
    // The last game's tables go; the pools stay for this one's.
    m_keepPools = true;
    ClearUGDData();
    m_keepPools = false;
    m_operandPool.Create(kOperatorPoolCapacity);
    m_indexPool.Create(kIndexPoolCapacity);

    std::string ugd(path);
    size_t sep = LastSeparator(ugd);
    // A bare file name is the one in the current folder.
    if (sep == std::string::npos && !ugd.empty()) {
        ugd = "./" + ugd;
        sep = 1;
    }
    if (sep == std::string::npos || sep + 1 >= sizeof m_szDataDir)
        return Fail("the manifest path %s names no folder", ugd);
    memcpy(m_szDataDir, ugd.data(), sep + 1);
    m_szDataDir[sep + 1] = 0;
    m_fileReader.SetDataFolder(m_szDataDir);
    const CGameFileReader::CFolderScope keepFolder(m_fileReader);

    CVokDataFile file;
    if (!(m_fileReader.GetPackageName()[0] ? ReadData(file, ugd.substr(sep + 1), false)
                                           : file.ReadOpenUnconfined(ugd.c_str(), false) == 1))
        return Fail("找不到UGD文件![%s]!", ugd);
    std::vector<std::string> names;
    {
        const char* data = reinterpret_cast<const char*>(file.GetPlainData());
        uint32_t size = file.GetSize();
        if (size < 26) return Fail("the manifest %s ends inside its head", ugd);
        memcpy(m_gameDataId, data + 10, sizeof m_gameDataId);
        for (uint32_t at = 26; at < size;) {
            const void* nul = memchr(data + at, 0, size - at);
            if (!nul) return Fail("the manifest %s ends inside a name", ugd);
            size_t length = static_cast<const char*>(nul) - (data + at);
            // Padding after the last name ends the list.
            if (length == 0) break;
            names.emplace_back(data + at, length);
            at += uint32_t(length) + 1;
        }
    }
    if (names.size() < 4) return Fail("the manifest %s names fewer than four files", ugd);
    if (names.size() - 4 > size_t(kMaxObjFiles)) return Fail("the manifest %s names more than 99 OBJ files", ugd);
    for (const std::string& n : names) {
        if (n.size() > kMaxNameBytes || !vokplat::IsConfinedRelative(n))
            return Fail("the manifest names %s, which leaves the data folder", n);
    }

    // The rule file and rule space 0.
    const std::string& ugr = names[0];
    if (!ReadData(file, ugr, true)) return Fail("读UGR文件[%s]失败!", ugr);
    {
        ByteCursor in(file.GetPlainData(), file.GetSize());
        if (!LoadUGR(in)) return Fail("读UGR文件[%s]失败!", ugr);
        TDMemPool<SRunOperate>& ops = m_operandPool;
        if (!m_ruleSpaces[0].LoadRuleObj(in, ops, m_indexPool, Bounds(), 0)) {
            if (m_ruleSpaces[0].LoadStatus() == VOKSTATUS_VERSION_MISMATCH) m_nStatus |= VOKSTATUS_VERSION_MISMATCH;
            return Fail("读UGR文件[%s]失败!", ugr);
        }
        m_ruleSpaces[0].m_eNetType = m_eNetType;
        m_nRuleSpaceCount = 1;
    }
    std::string ust = WithExtension(ugr, ".UST");
    if (!ReadData(file, ust, true) || !m_ruleSpaces[0].LoadRuleUST(file, m_byCharCode == 1 ? ConvertPoolText : nullptr,
                                                                   this, 0))
        return Fail("读UST文件[%s]的字串信息失败!", ust);

    if (!ReadData(file, names[1], true) || !m_resData.LoadRes(file, headerOnly))
        return Fail("读UGS文件[%s]失败!", names[1]);
    // The resource file carries its own copy of the id, which stands.
    memcpy(m_gameDataId, m_resData.m_gameId, sizeof m_gameDataId);
    if (!ReadData(file, names[2], true)) return Fail("没有GSC文件[%s]!", names[2]);
    if (!m_resData.LoadGsc(file)) return Fail("读GSC文件[%s]失败!", names[2]);
    m_resData.ClearUgiData();
    if (m_eNetType == NET_ZONE_SERVER || m_eNetType == NET_ENTRY_SERVER) {
        // A server file that cannot be read is an empty one.
        if (ReadData(file, names[3], false)) m_resData.LoadUgi(file);
    }

    const SRuleBounds bounds = Bounds();
    for (size_t i = 4; i < names.size(); ++i) {
        const std::string& obj = names[i];
        CVokRuleSpace& space = m_ruleSpaces[m_nRuleSpaceCount];
        if (!ReadData(file, obj, true) ||
            !space.LoadRuleObj(file, m_operandPool, m_indexPool, bounds, m_nRuleSpaceCount)) {
            if (m_nReadState == READSTATE_WEB_LOADING) return Fail("读OBJ文件[%s]失败!", obj);
            // Outside web mode a broken OBJ file is left out; its rule space
            // number goes to the next one.
            PLog(0)->Output(kSinks, LOG_ERROR, "读OBJ文件[%s]失败!", obj.c_str());
            continue;
        }
        space.m_eNetType = m_eNetType;
        int index = m_nRuleSpaceCount++;
        std::string objUst = WithExtension(obj, ".UST");
        if (!ReadData(file, objUst, true) ||
            !space.LoadRuleUST(file, m_byCharCode == 1 ? ConvertPoolText : nullptr, this, index))
            return Fail("读OBJ文件的字串信息[%s]失败!", objUst);
    }

    // The object-name files and ".subattr" lie beside the manifest, named
    // like the rule file without its folders.
    size_t ugrSep = LastSeparator(ugr);
    std::string ugrFile = ugrSep == std::string::npos ? ugr : ugr.substr(ugrSep + 1);
    std::string namePath = std::string(m_szDataDir) + ugrFile;
    m_attribNames.reset(new CObjName(nullptr, m_gameDataId, EID_ATTRIB, namePath.c_str(), "Temp", true, false));
    m_substanceNames.reset(new CObjName(nullptr, m_gameDataId, EID_SUBSTANCE, namePath.c_str(), "Temp", true, false));
    uint32_t count = 0;
    if (!m_attribNames->ReadLastObjInfo(count, 0))
        PLog(0)->Output(kSinks, LOG_ERROR, "the attribute names of %s are refused", namePath.c_str());
    if (!m_substanceNames->ReadLastObjInfo(count, 0))
        PLog(0)->Output(kSinks, LOG_ERROR, "the class names of %s are refused", namePath.c_str());
    LoadSubAttr(file, WithExtension(ugrFile, ".subattr"));
    return true;
}

bool CVokData::LoadUGR(ByteCursor& in) {
    char tag[kTagBytes];
    if (!in.ReadBytes(tag, kTagBytes) || memcmp(tag, kTag, kTagBytes) != 0) {
        m_nStatus |= VOKSTATUS_VERSION_MISMATCH;
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "程序与游戏数据版本不同！");
        return false;
    }
    if (!in.ReadBytes(m_gameDataId, sizeof m_gameDataId) || !ReadGateList(in) || !ReadFuncDlls(in)) return false;
    if (!LoadFuncDll()) return false;

    uint16_t count = 0;
    if (in.ReadU16(count) && count > kMaxGlobalAttribs) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file has %u global attributes, more than %d", count,
                        kMaxGlobalAttribs);
        return false;
    }
    if (!in.Holds(count, 8)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends inside its global attributes");
        return false;
    }
    m_globalAttribs.resize(count);
    for (SGlobalAttrib& a : m_globalAttribs) in.ReadU32(a.type), in.ReadU16(a.flags), in.Skip(2);
    if (!in.ReadU16(m_nActorClass) || !in.ReadU16(m_nNameAttrib) || !in.ReadU16(m_nActorIdAttrib)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends inside its actor settings");
        return false;
    }
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_DEBUG, "角色类别[%d] 名字属性值[%d] 角色ID属性值[%d]",
                    m_nActorClass, m_nNameAttrib, m_nActorIdAttrib);
    if (!ReadFuncDefs(in) || !ReadClasses(in)) return false;
    SubPrivateAttrToGlobal();
    m_instancePools.clear();
    m_instancePools.resize(m_substances.size());
    return true;
}

bool CVokData::ReadGateList(ByteCursor& in) {
    uint16_t n = 0;
    const uint8_t* text = nullptr;
    if (!in.ReadU16(n) || !in.Take(n, text)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends inside its gate list");
        return false;
    }
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(text, 0, n));
    std::string list(reinterpret_cast<const char*>(text), nul ? size_t(nul - text) : n);
    return GetGateInfo(list.c_str());
}

namespace {

// The non-empty pieces of a "^"-separated list; false past `most` pieces
// or for a piece over kMaxNameBytes.
bool SplitNames(const char* text, int most, std::vector<std::string>& out) {
    out.clear();
    std::string list(text ? text : "");
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find('^', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) {
            if (out.size() == size_t(most) || end - start > kMaxNameBytes) {
                out.clear();
                return false;
            }
            out.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

bool CVokData::GetGateInfo(const char* text) {
    if (SplitNames(text, kMaxGates, m_gates)) return true;
    PLog(0)->Output(kSinks, LOG_ERROR, "the gate list holds more than %d names or one over %zu bytes", kMaxGates,
                    kMaxNameBytes);
    return false;
}

bool CVokData::GetFuncDllInfo(const char* text) {
    OnLibrariesChanging();
    std::vector<std::string> names;
    ReleaseFuncDll();
    m_funcDlls.clear();
    if (!SplitNames(text, kMaxFuncDlls, names)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the library list holds more than %d names or one over %zu bytes",
                        kMaxFuncDlls, kMaxNameBytes);
        return false;
    }
    for (const std::string& n : names) {
        SFuncDllInfo d;
        memcpy(d.name, n.c_str(), n.size() + 1);
        m_funcDlls.push_back(d);
    }
    return true;
}

bool CVokData::ReadFuncDlls(ByteCursor& in) {
    OnLibrariesChanging();
    uint16_t count = 0;
    if (in.ReadU16(count) && count > kMaxFuncDlls) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file names %u function libraries, more than %d", count,
                        kMaxFuncDlls);
        return false;
    }
    if (!in.Holds(count, 284)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends inside its function libraries");
        return false;
    }
    m_funcDlls.assign(count, SFuncDllInfo());
    for (uint16_t i = 0; i < count; ++i) {
        SFuncDllInfo& d = m_funcDlls[i];
        const uint8_t* name = nullptr;
        uint32_t first = 0, last = 0;
        in.ReadF32(d.version), in.Take(260, name), in.Skip(12), in.ReadU32(first), in.ReadU32(last);
        if (!FixedText(name, 260, d.name)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "function library %u has a name over %zu bytes", i, kMaxNameBytes);
            m_funcDlls.clear();
            return false;
        }
        d.firstId = int32_t(first);
        d.lastId = int32_t(last);
    }
    return true;
}

bool CVokData::ReadFuncDefs(ByteCursor& in) {
    uint16_t count = 0;
    if (!in.ReadU16(count) || !in.Holds(count, 272)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends inside its function definitions");
        return false;
    }
    m_funcDefs.assign(count, SFuncInterface());
    for (uint16_t i = 0; i < count; ++i) {
        SFuncInterface& f = m_funcDefs[i];
        in.ReadI32(f.id), in.ReadBytes(f.name, sizeof f.name), in.ReadI32(f.returnType);
        in.ReadU8(f.refCount), in.Skip(3);
        for (int32_t& t : f.refTypes) in.ReadI32(t);
        in.ReadU8(f.paramCount), in.Skip(3);
        for (int32_t& t : f.paramTypes) in.ReadI32(t);
        f.name[sizeof f.name - 1] = 0;
        // References come first among the parameters, so there are never
        // fewer parameters than references.
        if (f.paramCount > kMaxFuncParams || f.refCount > f.paramCount) {
            PLog(0)->Output(kSinks, LOG_ERROR, "function %u has %u parameters and %u references (at most 16, "
                            "references among them)", i, f.paramCount, f.refCount);
            m_funcDefs.clear();
            return false;
        }
    }
    return true;
}

bool CVokData::ReadClasses(ByteCursor& in) {
    uint16_t count = 0;
    if (!in.ReadU16(count)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends before its classes");
        return false;
    }
    const size_t g = m_globalAttribs.size();
    const size_t slots = g > size_t(kMinClassSlots) ? g : size_t(kMinClassSlots);
    m_substances.clear();
    m_substances.resize(count);
    for (uint16_t c = 0; c < count; ++c) {
        SSubstance& s = m_substances[c];
        const uint8_t* head = nullptr;
        if (!in.Take(76, head)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "the rule file ends inside class %u", c);
            return false;
        }
        const uint16_t n = uint16_t(ByteCursor::U32At(head));
        s.classWord[0] = ByteCursor::U32At(head + 52);
        s.ucLocalOnly = head[56];
        s.scope = ByteCursor::I32At(head + 60);
        // Every array is indexed by global attribute: a class cannot have
        // more attributes than the game.
        if (n > g || !in.Holds(n, 2 + 4 + 2 + 5 * 4 + 3)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "class %u has %u attributes; the game has %zu or the file ends", c,
                            n, g);
            return false;
        }
        s.nwAttribNum = n;
        s.attribIds.resize(n);
        s.pndType.assign(slots, 0);
        s.arrayLength.assign(slots, 0);
        for (auto* v : {&s.initExpression, &s.storeKind, &s.chatKind, &s.devKind, &s.placeKind}) v->assign(slots, 0);
        for (auto* v : {&s.flag1, &s.flag2, &s.flag3}) v->assign(slots, 0);
        for (uint16_t& id : s.attribIds) in.ReadU16(id);
        for (uint16_t k = 0; k < n; ++k) in.ReadU32(s.pndType[k]);
        for (uint16_t k = 0; k < n; ++k) in.ReadU16(s.arrayLength[k]);
        for (auto* v : {&s.initExpression, &s.storeKind, &s.chatKind, &s.devKind, &s.placeKind})
            for (uint16_t k = 0; k < n; ++k) in.ReadI32((*v)[k]);
        for (auto* v : {&s.flag1, &s.flag2, &s.flag3})
            for (uint16_t k = 0; k < n; ++k) in.ReadU8((*v)[k]);
        for (uint16_t k = 0; k < n; ++k) {
            size_t length = s.arrayLength[k] ? s.arrayLength[k] : 1;
            if (s.attribIds[k] + length > g) {
                PLog(0)->Output(kSinks, LOG_ERROR, "class %u, attribute %u: positions %u to %zu lie past the %zu "
                                "global attributes", c, k, s.attribIds[k], s.attribIds[k] + length - 1, g);
                return false;
            }
        }
    }
    return true;
}

void CVokData::SubPrivateAttrToGlobal() {
    const size_t g = m_globalAttribs.size();
    const size_t slots = g > size_t(kMinClassSlots) ? g : size_t(kMinClassSlots);
    for (SSubstance& s : m_substances) {
        std::vector<uint32_t> type(slots, kAbsentType);
        std::vector<uint16_t> length(slots, 0);
        std::vector<int32_t> init(slots, -1), store(slots, kNoStore), chat(slots, kNoChat), dev(slots, kNoDev),
            place(slots, kSvrCli);
        std::vector<uint8_t> f1(slots, 0), f2(slots, 1), f3(slots, 1);
        for (size_t k = 0; k < s.attribIds.size(); ++k) {
            size_t at = s.attribIds[k];
            size_t len = s.arrayLength[k] ? s.arrayLength[k] : 1;
            for (size_t p = at; p < at + len && p < slots; ++p) {
                type[p] = s.pndType[k];
                length[p] = p == at ? uint16_t(len) : 1;
                init[p] = s.initExpression[k];
                store[p] = s.storeKind[k];
                chat[p] = s.chatKind[k];
                dev[p] = s.devKind[k];
                place[p] = s.placeKind[k];
                f1[p] = s.flag1[k];
                f2[p] = s.flag2[k];
                f3[p] = s.flag3[k];
            }
        }
        size_t last = 40;
        for (size_t p = slots; p-- > 0;)
            if (type[p] != kAbsentType) {
                if (p > last) last = p;
                break;
            }
        s.pndType = std::move(type);
        s.arrayLength = std::move(length);
        s.initExpression = std::move(init);
        s.storeKind = std::move(store);
        s.chatKind = std::move(chat);
        s.devKind = std::move(dev);
        s.placeKind = std::move(place);
        s.flag1 = std::move(f1);
        s.flag2 = std::move(f2);
        s.flag3 = std::move(f3);
        s.nwAttribNum = uint16_t(last + 1);
    }
}

bool CVokData::LoadFuncDll() {
    OnLibrariesChanging();
    if (m_funcDlls.empty()) return true;
    // Only the first library is used.
    m_funcDlls.resize(1);
    SFuncDllInfo& d = m_funcDlls[0];
    d.reserved[0] = d.reserved[1] = 0;
    if (!m_funcFactory) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the game uses function library %s, and no library is installed", d.name);
        return false;
    }
    d.plugin = m_funcFactory->CreateFuncPlugin();
    if (!d.plugin) {
        PLog(0)->Output(kSinks, LOG_ERROR, "function library %s cannot be made", d.name);
        return false;
    }
    if (d.version == 0.0f) {
        d.version = d.plugin->GetVersion();
    } else if (static_cast<double>(d.version) != static_cast<double>(d.plugin->GetVersion())) {
        PLog(0)->Output(kSinks, LOG_INFO, "扩展函数库[ExFuncLib]版本不匹配!");
        if (m_eNetType == NET_CLIENT) {
            vokplat::ShowMessageBox("扩展库加载", "扩展函数库版本不匹配！");
            if (m_quitHook) m_quitHook();
        }
        return false;
    }
    d.firstId = kFirstLibraryFunction;
    d.lastId = kFirstLibraryFunction - 1 + d.plugin->GetFuncNum();
    return true;
}

bool CVokData::ReleaseFuncDll() {
    OnLibrariesChanging();
    for (SFuncDllInfo& d : m_funcDlls) {
        if (d.plugin && m_funcFactory) m_funcFactory->ReleaseFuncPlugin(d.plugin);
        d.plugin = nullptr;
    }
    return true;
}

void CVokData::LoadSubAttr(CVokDataFile& file, const std::string& name) {
    m_subAttribs.clear();
    std::string path;
    if (!m_fileReader.LocalPath((std::string(m_szDataDir) + name).c_str(), path)) return;
    if (file.ReadOpenUnconfined(path.c_str(), false) != 1) return;
    ByteCursor in(file.GetPlainData(), file.GetSize());
    char tag[kTagBytes];
    uint16_t count = 0;
    if (!in.ReadBytes(tag, kTagBytes) || memcmp(tag, kTag, kTagBytes) != 0 || !in.Skip(16) || !in.ReadU16(count) ||
        count != m_substances.size())
        return;
    std::vector<std::vector<uint16_t>> lists(count);
    for (auto& list : lists) {
        uint16_t unused = 0, n = 0;
        if (!in.ReadU16(unused) || !in.ReadU16(n) || !in.Holds(n, 2)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "%s ends inside its lists; it is left out", path.c_str());
            return;
        }
        list.assign(size_t(n) + 1, 0);
        list[0] = n;
        for (uint16_t i = n; i >= 1; --i) in.ReadU16(list[i]);
    }
    m_subAttribs = std::move(lists);
}

void CVokData::ClearUGDString() {
    for (int i = 0; i < m_nRuleSpaceCount; ++i) m_ruleSpaces[i].ClearUGDString();
}

void CVokData::ClearUGDData() {
    for (CVokRuleSpace& space : m_ruleSpaces) space.ClearUGDData();
    m_nRuleSpaceCount = 0;
    ReleaseFuncDll();
    m_funcDlls.clear();
    m_gates.clear();
    m_resData.ClearResData();
    m_resData.ClearGscData();
    m_resData.ClearUgiData();
    m_globalAttribs.clear();
    m_subAttribs.clear();
    m_substances.clear();
    m_instancePools.clear();
    m_funcDefs.clear();
    m_attribNames.reset();
    m_substanceNames.reset();
    m_nActorClass = m_nNameAttrib = m_nActorIdAttrib = 0;
    if (!m_keepPools) {
        m_operandPool.Release();
        m_indexPool.Release();
    }
}

}  // namespace VokD3D

// Library numbers 102-120: key/value attribute files beside the program, a
// keyboard shuffle over a condition's instances, a form request and its
// answer, the host bridges the zone keeps the states of, and the start of an
// updater. Every name a script gives stays under the program folder.
#include <cstring>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/config/ConfigRecordCheck.h"
#include "engine/foundation/core/Log.h"
#include "game/data/web/HttpRequest.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/rules/VokRuleSpace.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/ExecutableFile.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"
#include "platform/Process.h"

namespace VokD3D {

namespace {

// Failures in these functions are logged to both sinks; only the updater's start path goes to the
// file alone.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr const char* kAttrSection = "Attr";
// Must equal the length of kKeys in RandKeyBoard: 10 digits and 26 letters make 36. A larger count
// would index past the end of that text.
constexpr int kKeyCount = 36;
constexpr int32_t kNetStateProgramVersion = 31;
// The order state script number 111 reads back: 1 while the pay call of 112 or 113 runs, 2 once it
// has returned, whatever its outcome.
constexpr int32_t kOrdering = 1, kOrdered = 2;
// The form request's answer, as the zone's response text holds it.
constexpr size_t kAnswerBytes = CHttpRequest::kAnswerLimit + 1;

// The whole union is zeroed through raw first, so bits that nData does not cover cannot keep a
// previous value.
void SetBool(UVokData& r, bool v) {
    r.raw = 0;
    r.nData = v ? 1 : 0;
}

void SetInt(UVokData& r, int32_t v) {
    r.raw = 0;
    r.nData = v;
}

// Stands in for a null text wherever one would be undefined: as a %s argument or as the source of
// a std::string.
const char* Shown(const char* text) { return text ? text : ""; }

}  // namespace

CVokExFunc::CVokExFunc() = default;

CVokExFunc::~CVokExFunc() {
    // A request still running is asked to end and collected; its places are
    // ours.
    if (m_http) {
        m_http->Stop();
        m_http->Finish();
    }
}

// Turns a script's file name into a path under the program folder, or under "." when no folder is
// known. On failure path stays empty and the reason is logged. Both ReadAttr and WriteAttr go
// through here, so reading also creates the folders in the name.
bool CVokExFunc::AttrFilePath(const char* file, std::string& path) {
    path.clear();
    const std::string root = m_runtime && m_runtime->ProgramFolder()[0] ? m_runtime->ProgramFolder() : ".";
    const std::string name = vokplat::NormalizeSlashes(file ? file : "");
    std::string resolved;
    // The name is checked before any folder is made, so a refused name leaves nothing behind on
    // disk.
    if (name.empty() || !vokplat::IsConfinedRelative(name) || !vokplat::ResolveUnderRoot(root, name, resolved)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): attr文件名无效（不在程序目录下）：文件=%s", Shown(file));
        return false;
    }
    // For "a/b/c.ini" the last slash is at 3, so "a/b" is created; a bare "c.ini" has no slash and
    // needs no folder.
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos && !vokplat::CreateFoldersUnder(root, name.substr(0, slash))) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): attr文件目录无法建立：文件=%s", Shown(file));
        return false;
    }
    path = resolved;
    return true;
}

// The file is loaded, one key in section Attr is set and the whole is written back, so the load
// must succeed first: writing from an empty ConfigFile would lose the other keys.
bool CVokExFunc::WriteAttr(const char* file, const char* key, const char* value) {
    std::string path;
    if (!AttrFilePath(file, path)) return false;
    ConfigFile ini;
    if (ini.ReadFile(path.c_str()) != 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): 打开attr文件失败：文件=%s", Shown(file));
        return false;
    }
    // A non-null answer is the reason for refusal. Asking before SetString keeps a refused record
    // out of the file.
    if (const char* why = ConfigRecordRefusal(kAttrSection, key, value)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): 写入数据失败：文件=%s，Key=%s, Val=%s (%s)", Shown(file),
                        Shown(key), Shown(value), why);
        return false;
    }
    if (ini.SetString(kAttrSection, key, value) != 0 || ini.WriteFile(path.c_str()) != 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): 写入数据失败：文件=%s，Key=%s, Val=%s", Shown(file),
                        Shown(key), Shown(value));
        return false;
    }
    return true;
}

// The out text is cleared before anything can fail, so number 103, which ignores the returned
// bool, hands the script an empty text on failure.
bool CVokExFunc::ReadAttr(const char* file, const char* key, std::string& out) {
    out.clear();
    std::string path;
    if (!AttrFilePath(file, path)) return false;
    ConfigFile ini;
    if (ini.ReadFile(path.c_str()) != 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): 打开attr文件失败：文件=%s", Shown(file));
        return false;
    }
    if (!key) {
        PLog(0)->Output(kSinks, LOG_ERROR, "ReadAtrr(): 读取数据失败：文件=%s，Key=%s", Shown(file), Shown(key));
        return false;
    }
    // A missing key reads as the empty text.
    char value[256] = {};
    ini.GetString(kAttrSection, key, value, "");
    out = value;
    return true;
}

// Deals the 36 keys over the first 36 instances of the pick's first tuple, then shuffles them.
// Nothing is changed until all 36 have passed the checks, so a false return leaves each text as it
// was. Instances past the 36th are ignored.
bool CVokExFunc::RandKeyBoard() {
    SFuncCallParam& b = *m_block;
    const SPick* pick = reinterpret_cast<const SPick*>(b.values[0].raw);
    const uint32_t slot = b.values[1].ndData;
    if (!pick) return false;
    SInstance* entries[kKeyCount];
    int n = 0;
    for (SInstanceIndex* e = pick->tuples[0].head; e && n < kKeyCount; e = e->next) {
        SInstance* instance = e->instance;
        // Every entry must have a text at the slot, not only the first.
        if (!instance || !instance->pndType || slot >= instance->nwSlotCount || instance->pndType[slot] != EDT_STRING)
            return false;
        entries[n++] = instance;
    }
    if (n < kKeyCount) return false;
    static const char kKeys[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int k = 0; k < kKeyCount; ++k) {
        // The slot owns its text: a new one replaces the old (which may be
        // null).
        FreeText(entries[k]->uData[slot].pcData);
        entries[k]->uData[slot].pcData = DupText(&kKeys[k], 1);
    }
    // A Fisher-Yates shuffle from the end: with count 36 an entry from 0 to 35 is swapped into
    // place 35, then 0 to 34 into place 34, and so on. Only the pointers move, so each key still
    // appears once and each slot still owns one text. Without a runtime from is 0 each time, which
    // gives a fixed order.
    for (int count = kKeyCount; count >= 1; --count) {
        const int from = m_runtime ? m_runtime->Rand() % count : 0;
        std::swap(entries[from]->uData[slot].pcData, entries[count - 1]->uData[slot].pcData);
    }
    return true;
}

// Starts a form request and returns at once: 0 when started, 1 when the runtime is not a client
// zone, -2 when a request is still running or the start fails. The answer is delivered later by
// FiniClearFuncState.
int32_t CVokExFunc::HttpPost() {
    SFuncCallParam& b = *m_block;
    CVokZone* zone = dynamic_cast<CVokZone*>(m_runtime);
    if (!zone || zone->NetType() != NET_CLIENT) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:HttpPost() 服务端无权限调用该函数！");
        return 1;
    }
    SInstance* holder = b.refInstances[0];
    const uint32_t slot = b.refAttribs[0];
    UVokData* place = holder ? holder->Slot(slot) : nullptr;
    // The result slot and the zone's response are reset before the busy check, so a call that
    // returns -2 has cleared them too.
    if (place) place->nData = 0;
    zone->SetHttpResponse("");
    if (m_http && m_http->IsRunning()) return -2;
    // An ended request is collected before its object is replaced and before m_answer, which it
    // was given to write into, is refilled.
    if (m_http) m_http->Finish();
    m_http = std::make_unique<CHttpRequest>();
    m_answer.assign(kAnswerBytes, 0);
    m_httpResult = 0;
    const std::string url = std::string(Shown(TextArg(0))) + Shown(TextArg(1));
    m_httpResultInstance = holder;
    m_httpResultSlot = slot;
    // The request keeps writing to m_httpResult and m_answer after this returns, so neither may be
    // moved or resized until Finish.
    if (!m_http->Start(url.c_str(), &m_httpResult, m_answer.data(), m_answer.size())) {
        m_http.reset();
        return -2;
    }
    return 0;
}

// Delivers a completed request and does nothing while the result is pending. Finish comes before
// m_httpResult and m_answer are read, so the request is no longer writing to them.
void CVokExFunc::FiniClearFuncState() {
    if (!m_http || !m_http->IsRunning() || m_http->Result() == HTTPREQ_PENDING) return;
    m_http->Finish();
    m_http.reset();
    // The attribute holder may have gone while the request ran.
    CVokZone* zone = dynamic_cast<CVokZone*>(m_runtime);
    if (zone && zone->InstanceValid(m_httpResultInstance)) {
        if (UVokData* place = m_httpResultInstance->Slot(m_httpResultSlot)) {
            place->nData = m_httpResult;
            MarkModified(m_httpResultInstance, m_httpResultSlot);
        }
    }
    // The response is handed over even when the holder is gone; only the result number is dropped
    // then.
    if (zone) zone->SetHttpResponse(m_answer.c_str());
    m_httpResultInstance = nullptr;
}

// Picks one value out of an answer of "key:value;" pairs. In "id:7;uid:9;" the key "uid" matches
// at 5, its colon is at 8 and the semicolon at 10, so out is "9". An empty answer gives true with
// an empty text; an unknown or empty key gives false.
bool CVokExFunc::HttpResponse(const char* key, std::string& out) {
    out.clear();
    CVokZone* zone = dynamic_cast<CVokZone*>(m_runtime);
    const std::string answer = zone ? zone->HttpResponse() : std::string();
    if (answer.empty()) return true;
    const std::string k = Shown(key);
    // A key counts only as a whole key: at the start or after ";", followed
    // by ":" ("id" is not found inside "uid:7;").
    size_t at = std::string::npos;
    for (size_t from = 0; !k.empty() && (from = answer.find(k, from)) != std::string::npos; ++from) {
        const bool starts = from == 0 || answer[from - 1] == ';';
        const size_t end = from + k.size();
        if (starts && end < answer.size() && answer[end] == ':') {
            at = from;
            break;
        }
    }
    if (at == std::string::npos) {
        PLog(0)->Output(kSinks, LOG_ERROR, "POST返回中找不到KEY[%s]", k.c_str());
        return false;
    }
    const size_t colon = answer.find(':', at);
    if (colon == std::string::npos) {
        PLog(0)->Output(kSinks, LOG_ERROR, "POST返回的KEY[%s]找不到开始标识", k.c_str());
        return false;
    }
    // The closing semicolon is required even for the last pair: "id:7" without it fails.
    const size_t semicolon = answer.find(';', colon + 1);
    if (semicolon == std::string::npos) {
        PLog(0)->Output(kSinks, LOG_ERROR, "POST返回的KEY[%s]找不到结束标识", k.c_str());
        return false;
    }
    out = answer.substr(colon + 1, semicolon - colon - 1);
    return true;
}

bool CVokExFunc::OpenShellExe(const char* name) {
    CVokEvent* rt = Events();
    const std::string root = m_runtime && m_runtime->ProgramFolder()[0] ? m_runtime->ProgramFolder() : ".";
    const std::string relative = vokplat::NormalizeSlashes(Shown(name));
    std::string path;
    bool started = false;
    // The tests run left to right and stop at the first failure: path is filled by ResolveNoLinks
    // before IsExecutableFile looks at it.
    if (!relative.empty() && vokplat::IsConfinedRelative(relative) &&
        vokplat::ResolveNoLinks(root, relative, path) && vokplat::IsExecutableFile(path)) {
        // Never "searched" on PATH, never through a shell.
        if (path[0] != '/') path = "./" + path;
        PLog(0)->Output(LOGSINK_FILE, LOG_LOG, "更新工具启动路径=%s", path.c_str());
        started = vokplat::SpawnProcess({path}) > 0;
    } else {
        PLog(0)->Output(kSinks, LOG_ERROR, "更新工具无效（不在程序目录下或不可执行）：%s", Shown(name));
    }
    if (!started) {
        if (rt) rt->VokMsgBox("启动更新程序失败！\n请尝试手动更新");
    }
    // The client ends in every case, so that the updater can run.
    if (CVokZone* zone = dynamic_cast<CVokZone*>(m_runtime)) zone->NotifyQuitResult(true);
    if (rt) rt->NetLink().SetNetState(kNetStateProgramVersion);
    return started;
}

// Dispatches on the library number and leaves the answer in the block's result or through PutText.
// It returns true even when the function failed, so failure shows only in the result. The zone is
// null when the runtime is missing or of another kind, hence the fallback in each case that uses
// it.
bool CVokExFunc::AttrHostFunc() {
    SFuncCallParam& b = *m_block;
    UVokData& r = b.result;
    CVokZone* zone = dynamic_cast<CVokZone*>(m_runtime);
    std::string text;
    switch (b.funcId) {
    case 102:
        SetBool(r, WriteAttr(TextArg(0), TextArg(1), TextArg(2)));
        break;
    case 103:
        ReadAttr(TextArg(0), TextArg(1), text);
        PutText(text.c_str(), text.size());
        break;
    case 104:
        SetInt(r, RandKeyBoard() ? 1 : 0);
        break;
    case 105:
        SetInt(r, HttpPost());
        break;
    case 106:
        HttpResponse(TextArg(0), text);
        PutText(text.c_str(), text.size());
        break;
    case 107:  // OpenUrl
    case 117:  // RegisterToWx
        SetBool(r, true);
        break;
    case 108: {
        // Zero-filled, so the text is empty if ReadMac writes nothing.
        char number[260] = {};
        if (zone) zone->ReadMac(number);
        PutText(zone ? number : "ERROR");
        break;
    }
    case 109:
        if (zone) text = zone->NetLink().LoginText();
        PutText(text.c_str(), text.size());
        break;
    case 110:
        SetBool(r, zone && zone->JavaInitIAP());
        break;
    case 111:
        SetInt(r, m_orderState);
        break;
    case 112:
    case 113: {
        // The pre-order takes three arguments: the texts it lacks are empty.
        const std::string order = Shown(TextArg(0));
        m_orderState = kOrdering;
        SetBool(r, zone && zone->StarIAPOrderPay(order.c_str()));
        m_orderState = kOrdered;
        break;
    }
    case 114:
        if (zone) text = zone->HostState().purchaseOrder;
        PutText(text.c_str(), text.size());
        break;
    case 115:
        if (zone) zone->ResetPreOrderID();
        break;
    case 116:
        SetInt(r, zone ? zone->HostState().receiptValue : 0);
        break;
    case 118:
        if (zone) zone->SendToWXFinish(2);
        SetBool(r, true);
        break;
    case 119:
        SetInt(r, zone ? zone->ShareFinished() : 0);
        break;
    case 120:
        SetBool(r, OpenShellExe(TextArg(0)));
        break;
    default:
        break;
    }
    return true;
}

}  // namespace VokD3D

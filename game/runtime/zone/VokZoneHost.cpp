// What a host other than the desktop shell hands back to the runtime (login,
// purchase and photo answers, the motion device's readings) and the bridges
// such a host implements. Hosts call from threads of their own: plain answers
// are kept under the host lock, and whatever touches the game's instances
// waits for the tick's lock, so the rules never see half a change.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Quaternion.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/NetAdapters.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr const char* kAccountFile = "account.attr";

// Login values go to the net link's state. The buy and exchange values share purchaseState, so
// they must stay distinct from one another; the receipt values go to receiptState.
constexpr int32_t kNetLoginOk = 14;
constexpr int32_t kNetLoginFailed = 15;
constexpr int32_t kBuyOk = 19;
constexpr int32_t kBuyFailed = 20;
constexpr int32_t kExchangeOk = 21;
constexpr int32_t kExchangeFailed = 22;
constexpr int32_t kReceiptOk = 2;
constexpr int32_t kReceiptFailed = 3;
constexpr int32_t kCacheLinkWorking = 4;

// Copies as much of a host's text as the field holds; a cut never splits a
// double-byte character.
template <size_t N>
void Field(char (&out)[N], const char* text) {
    if (!text) text = "";
    size_t n = 0;
    for (const char* p = text; *p;) {
        // A lead byte followed by the closing zero counts as a single byte, so the copy never
        // steps over the end. With a field of 4 bytes, one plain character and two double-byte
        // ones keep the first two (3 bytes) and drop the last.
        const size_t step = (static_cast<unsigned char>(*p) >= 0x81 && p[1]) ? 2 : 1;
        if (n + step > N - 1) break;
        for (size_t k = 0; k < step; ++k) out[n++] = *p++;
    }
    out[n] = '\0';
}

// Dotted text to a host-order address; 0 for anything else.
uint32_t DottedToIp(const char* text) {
    if (!text) return 0;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return 0;
    if (a > 255 || b > 255 || c > 255 || d > 255) return 0;
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Each span runs downward from its first edge to its second, and sector 19 goes on at 360 where 18
// ends at 0. Spans are 13 wide, except 1, 12, 13 and 24 with 15. Between 80 and 100 and between
// 260 and 280 there is no sector.
const struct {
    uint32_t number;
    float from, to;
} kSectors[24] = {
    {1, 260, 245},  {2, 245, 232},  {3, 232, 219},  {4, 219, 206},  {5, 206, 193},  {6, 193, 180},
    {7, 180, 167},  {8, 167, 154},  {9, 154, 141},  {10, 141, 128}, {11, 128, 115}, {12, 115, 100},
    {13, 80, 65},   {14, 65, 52},   {15, 52, 39},   {16, 39, 26},   {17, 26, 13},   {18, 13, 0},
    {19, 360, 347}, {20, 347, 334}, {21, 334, 321}, {22, 321, 308}, {23, 308, 295}, {24, 295, 280},
};

}  // namespace

// Hands out a copy made under the lock, so the caller sees fields that belong together and can
// read them without holding it.
SHostState CVokZone::HostState() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_host;
}

SDeviceState CVokZone::DeviceState() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_device;
}

// Can be called again: the sectors are cleared before they are refilled, and the device goes back
// to its defaults, link and button state included.
void CVokZone::InitZorvik() {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_sectors.clear();
    for (const auto& s : kSectors) m_sectors.push_back(SZorvikSector{s.number, 0, 0, s.from, s.to});
    m_device = SDeviceState{};
}

void CVokZone::WriteAccountFile(const char* account) {
    // The name is put straight behind the folder, so the folder text has to bring its own
    // separator.
    std::string path = std::string(ProgramFolder()) + kAccountFile;
    ConfigFile file;
    // A missing file is skipped without a word, as the account is only
    // remembered for the next start.
    if (file.ReadFile(path.c_str()) != 0) return;
    char cut[SHostState::kAccountBytes];
    // Cut to the same size as the account field of the host state; a null account is written as an
    // empty one.
    Field(cut, account);
    if (file.SetString("Attr", "Account", cut) != 0 || file.WriteFile(path.c_str()) != 0)
        PLog(0)->Output(kSinks, LOG_ERROR, "the account file \"%s\" could not be updated; it stays as it was",
                        path.c_str());
}

// Takes the tick's lock itself. The purchase answers call it before they take the host lock, so
// that they never wait for the tick while holding it.
void CVokZone::SetLoginText(const char* text) {
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    NetLink().SetLoginText(text);
}

// Any result other than 1 is a failed login, but the fields are stored either way.
void CVokZone::NotifyLoginBack(int result, const char* fileAccount, const char* password, const char* loginText,
                               const char* account, const char* gateIpText, int gatePort, const char* loginSvrIp) {
    WriteAccountFile(fileAccount);
    const uint32_t loginIp = DottedToIp(loginSvrIp);
    // The login server's address wins; the gate text is used only when that one is missing or
    // malformed. If neither can be read the gate address is 0.
    const uint32_t gateIp = loginIp ? loginIp : DottedToIp(gateIpText);
    // The road reads these fields on the tick: they change between ticks.
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    NetLink().SetLoginBack(account, password, loginText, loginIp, gateIp, uint32_t(gatePort));
    // Set after the fields and under the same lock, so whoever sees the new state on the tick
    // finds the matching login data.
    NetLink().SetNetState(result == 1 ? kNetLoginOk : kNetLoginFailed);
}

// The third parameter is not used. On failure the order and amount of an earlier purchase stay as
// they were, so purchaseState has to be read first.
void CVokZone::NotifyBuyBack(int result, const char* account, const char*, const char* loginText, const char* order,
                             float amount) {
    WriteAccountFile(account);
    SetLoginText(loginText);
    std::lock_guard<std::mutex> hold(m_hostLock);
    if (result == 1) {
        m_host.purchaseAmount = amount;
        Field(m_host.purchaseOrder, order);
        m_host.purchaseState = kBuyOk;
    } else {
        m_host.purchaseState = kBuyFailed;
    }
}

// Shares purchaseState with NotifyBuyBack(): whichever answer comes last is the one seen.
void CVokZone::NotifyExchangeBack(int result, const char* account, const char*, const char* loginText) {
    WriteAccountFile(account);
    SetLoginText(loginText);
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_host.purchaseState = result == 1 ? kExchangeOk : kExchangeFailed;
}

// Here result is a value, not just a yes or no: from 1 up it is passed on as outcome 2, below that
// as outcome 3. The cast drops the fraction of the amount, so 6.99 is passed as 6.
void CVokZone::NotifyStarBuyBack(int result, const char* account, const char*, const char* loginText, const char* order,
                                 float amount) {
    WriteAccountFile(account);
    SetLoginText(loginText);
    // The receiver takes a writable char*, so it gets a local copy instead of the host's own text.
    char text[260];
    Field(text, order);
    if (result < 1) {
        static_cast<IVokEngine*>(this)->NotifyIAPOrderResult(3, result, text, 0, static_cast<int>(amount));
    } else {
        static_cast<IVokEngine*>(this)->NotifyIAPOrderResult(2, result, text, 0, static_cast<int>(amount));
        // Locked only after the call above, because NotifyIAPOrderResult() takes the same lock and
        // a std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> hold(m_hostLock);
        m_host.receiptValue = result;
    }
}

// Only outcome 2 is a success. Anything else changes the state alone and leaves the last
// receiptValue standing.
void CVokZone::NotifyIAPOrderResult(int outcome, int value, char*, float, int) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    if (outcome == 2) {
        m_host.receiptState = kReceiptOk;
        m_host.receiptValue = value;
    } else {
        m_host.receiptState = kReceiptFailed;
    }
}

// False means the answer could not be placed: no actor, slot 0 or a wrong slot. A failed upload
// returns true and leaves the actor's old text alone.
bool CVokZone::NotifyUploadPhotoBack(int result, const char* url, unsigned slot) {
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    SInstance* actor = OwnActor();
    if (!actor || slot == 0) return false;
    if (result != 1) return true;
    const SSubstance* cls = actor->ndSubID < Substances().size() ? &Substances()[actor->ndSubID] : nullptr;
    // The host names the slot: it must be a text slot of the actor's class.
    if (!cls || cls->TypeOf(slot) != EDT_STRING || slot >= actor->nwSlotCount) {
        PLog(0)->Output(kSinks, LOG_ERROR, "photo upload answer names slot %u, which is no text slot of the actor",
                        slot);
        return false;
    }
    const char* text = url ? url : "";
    FreeText(actor->uData[slot].pcData);
    actor->uData[slot].pcData = DupText(text, std::strlen(text));
    if (actor->pcNetFlag) actor->pcNetFlag.Set(slot, 1);
    return true;
}

// Changes no slot value; it only raises the net flag of flagSlot on the instances whose two keys
// match. A zero class, key or slot is refused before the result is even looked at.
bool CVokZone::NotifyDownloadPhotoBack(int result, int cls, int key1, int key2, const char*, unsigned key1Slot,
                                       unsigned key2Slot, unsigned flagSlot) {
    if (cls == 0 || key1 == 0 || key2 == 0 || key1Slot == 0 || key2Slot == 0 || flagSlot == 0) return false;
    if (result != 1) return true;
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    // A negative class must be stopped before the cast, which would turn it into a huge index.
    SSubstance* substance = cls > 0 ? MutableSubstance(uint32_t(cls)) : nullptr;
    if (!substance || substance->TypeOf(key1Slot) == EDT_ABSENT || substance->TypeOf(key2Slot) == EDT_ABSENT ||
        substance->TypeOf(flagSlot) == EDT_ABSENT) {
        PLog(0)->Output(kSinks, LOG_ERROR, "photo download answer names class %d or slots %u, %u, %u it lacks", cls,
                        key1Slot, key2Slot, flagSlot);
        return false;
    }
    for (SInstance* i = substance->psHead; i; i = i->psNext) {
        if (!i->pcNetFlag || flagSlot >= i->nwSlotCount || key1Slot >= i->nwSlotCount || key2Slot >= i->nwSlotCount)
            continue;
        // The walk does not stop at a hit, so every instance with these keys is flagged.
        if (i->uData[key1Slot].nData == key1 && i->uData[key2Slot].nData == key2) i->pcNetFlag.Set(flagSlot, 1);
    }
    return true;
}

// Stores every reading, but works out angles only for the first one after a press (button 1) while
// link is 1 or 2. Moving button to 2 freezes those angles; later readings change only w, x, y and
// z.
bool CVokZone::UpdateZorvikWXYZ(double w, double x, double y, double z) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_device.w = float(w);
    m_device.x = float(x);
    m_device.y = float(y);
    m_device.z = float(z);
    if (m_device.button == 1 && (m_device.link == 1 || m_device.link == 2)) {
        // The parameters come with w first, the quaternion is filled with w last; a mix-up would
        // still compile.
        const Quaternion q{float(x), float(y), float(z), float(w)};
        Matrix3 m;
        q.ToRotationMatrix(m);
        float ax = 0, ay = 0, az = 0;
        m.ToEulerAnglesXYZ(ax, ay, az);
        constexpr double kDegrees = 180.0 / 3.1415926535897;
        // Radians become degrees, with X and Y negated and Z kept: 0.5 for ax is stored as about
        // -28.65.
        m_device.angleX = float(-ax * kDegrees);
        m_device.angleY = float(-ay * kDegrees);
        m_device.angleZ = float(az * kDegrees);
        m_device.button = 2;
    }
    return false;
}

bool CVokZone::UpdateZorvikSXYZ(double x, double y, double z) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_device.s[0] = float(x);
    m_device.s[1] = float(y);
    m_device.s[2] = float(z);
    return true;
}

bool CVokZone::UpdateZorvikBLEState(int state) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_device.link = state;
    return true;
}

// Only 0 has an effect. It moves button from 0 to 1, which arms UpdateZorvikWXYZ(), or from 3 to
// 4; in any other state the call changes nothing, so repeated calls do no harm.
bool CVokZone::UpdateZorvikBtnState(int released) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    if (released == 0) {
        if (m_device.button == 0) m_device.button = 1;
        else if (m_device.button == 3) m_device.button = 4;
    }
    return true;
}

bool CVokZone::JavaStartZorvik() {
    std::lock_guard<std::mutex> hold(m_hostLock);
    // At -1 neither step of UpdateZorvikBtnState() applies, so presses are ignored until the value
    // changes, for instance to 0 in JavaStopZorvik().
    m_device.button = -1;
    return true;
}

bool CVokZone::JavaStopZorvik() {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_device.button = 0;
    return true;
}

bool CVokZone::UpdateStarBluetoothState(int state) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_host.bluetoothState = state;
    return true;
}

bool CVokZone::UpdateStarBluetooth(const char* text) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_host.bluetoothText = text ? text : "";
    return true;
}

// Takes the seconds from the message being read, so it must run while that message is current.
// Without them it returns 0 and leaves an earlier countdown running on its old value.
float CVokZone::GetStopServerTime() {
    int32_t seconds = 0;
    if (!NetLink().ReadMsgInt(seconds)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "server stop notice without its seconds");
        return 0;
    }
    char line[128];
    std::snprintf(line, sizeof line, "\\cff0000;服务器%d秒后即将关闭！", seconds);
    NetLink().LocalChat(line);
    // Taken after the chat line has been shown, so the host lock is not held during that call.
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_host.stopCountdown = float(seconds);
    return float(seconds);
}

// Leaves the buffer untouched when no adapter is found; the caller has to fill it beforehand.
void CVokZone::ReadMac(char (&out)[260]) {
    const std::string name = vokplat::FirstPciOrWirelessAdapter();
    if (!name.empty()) Field(out, name.c_str());
}

bool CVokZone::UploadPhoto(unsigned) {
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    return OwnActor() != nullptr && NameAttrib() != 0;
}

bool CVokZone::BonusPoolInit(unsigned short cls, unsigned short slot1, unsigned short slot2) {
    // Every mode but the zone server is refused, the other server modes included.
    if (m_eNetType != NET_ZONE_SERVER) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::BonusPoolInit() 客户端无权限调用该接口...");
        return false;
    }
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_host.bonusClass = cls;
    m_host.bonusSlot1 = slot1;
    m_host.bonusSlot2 = slot2;
    return true;
}

// True means only that the call was allowed: with the cache link in any other state the update is
// dropped, not kept for later.
bool CVokZone::BonusPoolUpdate(int type, int amount) {
    if (m_eNetType != NET_ZONE_SERVER) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::BonusPoolUpdate() 客户端无权限调用该接口...");
        return false;
    }
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    if (NetLink().CacheLinkState() == kCacheLinkWorking) NetLink().SendBonusPoolUpdate(type, amount);
    return true;
}

// Holds a single value: a second call before ProcEntranceServer() replaces the first, and 0
// withdraws it.
void CVokZone::SetPendingEntranceServer(int32_t value) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_host.pendingEntrance = value;
}

int32_t CVokZone::CurrentEntranceServer() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_host.currentEntrance;
}

// Reads and clears the pending value under one lock, so each is handed out once. After a pending 5
// the first call returns 5 and makes it current; the next returns 0 and the current value stays 5.
int CVokZone::ProcEntranceServer() {
    std::lock_guard<std::mutex> hold(m_hostLock);
    const int32_t pending = m_host.pendingEntrance;
    if (pending) {
        m_host.currentEntrance = pending;
        m_host.pendingEntrance = 0;
    }
    return pending;
}

}  // namespace VokD3D

// Library numbers 0-34: arithmetic, digits, attribute arrays and texts.
// Texts are GBK bytes; functions that count or index characters go through
// the character-aware helpers, the others work on bytes.
#include <cmath>
#include <iterator>
#include <cstring>
#include <limits>
#include <string>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/core/Log.h"
#include "game/functions/ex/ExText.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The value of pi the game's angles were tuned with.
constexpr double kPi = 3.1415926535897;

// The type of a slot; absent past the instance's slots.
uint32_t SlotType(const SInstance* instance, int64_t slot) {
    // The slot is 64-bit so that callers can pass sums such as first + j without wrapping. A null
    // instance or missing tables also answer EDT_ABSENT, so one test on the result is enough
    // before uData is indexed.
    if (!instance || !instance->pndType || !instance->uData || slot < 0 || slot >= instance->nwSlotCount)
        return EDT_ABSENT;
    return instance->pndType[slot];
}

// Slots whose value is an address or a display object's number; never
// overwritten with an integer.
bool HoldsObject(uint32_t type) { return type == EDT_STRING || type == EDT_INSTANCE || type == EDT_DISPLAY; }

// 10 to the (position - 1) for digit positions 1-11; 1 at and below 1.
int64_t DigitPlace(int32_t position) {
    // Position 3 multiplies for i = 1 and 2 and gives 100. The cap on i stops at 10,000,000,000
    // for larger positions, which is why the result is 64-bit.
    int64_t p = 1;
    for (int32_t i = 1; i < position && i <= 10; ++i) p *= 10;
    return p;
}

// Keeps the low 32 bits: 2147483647 + 1 computed in 64 bits becomes -2147483648, with no signed
// overflow on the way.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Converting a float outside the int range is undefined in C++, so NaN gives 0 and large values
// stop at the limits before the cast: 3e9 gives 2147483647, -2.7 gives -2. The limits are compared
// as doubles because a float cannot hold 2147483647 exactly.
int32_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    double d = std::trunc(double(value));
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

bool Blank(unsigned char c) { return c >= 1 && c <= 32; }

// Library numbers 0-9: numbers in, a number out, nothing else read or
// written, so each may be called on its own.
void Abs(const UVokData* a, UVokData& r) { r.fData = std::fabs(a[0].fData); }
// Square and multiply: the same wrapped product as multiplying a1 times.
void Pow(const UVokData* a, UVokData& r) {
    // Unsigned arithmetic makes overflow wrap. For 3 to the 5th the set bits of 5 take base 3 and
    // base 81, giving 243; an exponent of zero or below skips the loop and gives 1.
    uint32_t base = a[0].ndData, result = 1;
    for (int32_t e = a[1].nData; e > 0; e >>= 1) {
        if (e & 1) result *= base;
        base *= base;
    }
    r.nData = int32_t(result);
}
void Sqrt(const UVokData* a, UVokData& r) { r.fData = float(std::sqrt(double(a[0].fData))); }
void Sine(const UVokData* a, UVokData& r) { r.fData = float(std::sin(double(a[0].fData) * kPi / 180.0)); }
void Cosine(const UVokData* a, UVokData& r) { r.fData = float(std::cos(double(a[0].fData) * kPi / 180.0)); }
void Tangent(const UVokData* a, UVokData& r) { r.fData = float(std::tan(double(a[0].fData) * kPi / 180.0)); }
void ASine(const UVokData* a, UVokData& r) { r.fData = float(std::asin(double(a[0].fData)) * 180.0 / kPi); }
void ACosine(const UVokData* a, UVokData& r) { r.fData = float(std::acos(double(a[0].fData)) * 180.0 / kPi); }
void ATangent(const UVokData* a, UVokData& r) { r.fData = float(std::atan(double(a[0].fData)) * 180.0 / kPi); }
void ToInt(const UVokData* a, UVokData& r) { r.nData = TruncateToInt(a[0].fData); }

}  // namespace

template <void (*Work)(const UVokData*, UVokData&)>
bool CVokExFunc::Arithmetic(IFuncPlugin& plugin, SFuncCallParam& block) {
    // The cast is unchecked, so the plugin must be a CVokExFunc. m_block is set as Call does it,
    // though Work gets the values and the result directly.
    static_cast<CVokExFunc&>(plugin).m_block = &block;
    Work(block.values, block.result);
    return true;
}

// The position in the table is the library number, so the order must match cases 0-9 of
// MathStrFunc. Other numbers give null, on which Resolve goes on to the group entries.
IFuncPlugin::Entry CVokExFunc::ArithmeticEntry(int n) {
    static constexpr Entry kEntries[] = {
        &Arithmetic<Abs>,     &Arithmetic<Pow>,   &Arithmetic<Sqrt>,    &Arithmetic<Sine>,     &Arithmetic<Cosine>,
        &Arithmetic<Tangent>, &Arithmetic<ASine>, &Arithmetic<ACosine>, &Arithmetic<ATangent>, &Arithmetic<ToInt>,
    };
    return n >= 0 && size_t(n) < std::size(kEntries) ? kEntries[n] : nullptr;
}

// Works on the block in m_block, which Call or Enter has just set. A case that breaks before it
// has set a result leaves the caller's value there and still returns true; false means only that
// the number has no case here.
bool CVokExFunc::MathStrFunc() {
    SFuncCallParam& b = *m_block;
    UVokData& r = b.result;
    const UVokData* a = b.values;
    switch (b.funcId) {
    case 0: Abs(a, r); break;
    case 1: Pow(a, r); break;
    case 2: Sqrt(a, r); break;
    case 3: Sine(a, r); break;
    case 4: Cosine(a, r); break;
    case 5: Tangent(a, r); break;
    case 6: ASine(a, r); break;
    case 7: ACosine(a, r); break;
    case 8: ATangent(a, r); break;
    case 9: ToInt(a, r); break;
    case 10: {  // AddSelf
        SInstance* inst = b.refInstances[0];
        uint32_t slot = b.refAttribs[0];
        uint32_t type = SlotType(inst, slot);
        if (type == EDT_ABSENT || HoldsObject(type)) break;
        inst->uData[slot].nData = Wrap(int64_t(inst->uData[slot].nData) + 1);
        NoteValueWritten(inst, slot);
        r.nData = inst->uData[slot].nData;
        break;
    }
    case 11: {  // ElementInGather
        const SInstance* inst = a[0].psData;
        int64_t first = a[1].nData;
        // The answer is an offset from the first slot, not a slot number: with first 5, a match in
        // slot 7 gives 2. Slots that are not integers never match but still count in the offset.
        r.nData = -1;
        for (int64_t j = 0; j < a[2].nData; ++j) {
            if (first + j >= (inst ? inst->nwSlotCount : 0)) break;
            if (SlotType(inst, first + j) == EDT_INT && inst->uData[first + j].nData == a[3].nData) {
                r.nData = int32_t(j);
                break;
            }
        }
        break;
    }
    case 12: {  // SortTwo
        SInstance* inst = a[0].psData;
        int64_t sa = a[1].nData, sb = a[2].nData;
        r.nData = 0;
        if (!inst || !inst->uData || sa < 0 || sb < 0) break;
        int64_t n = a[3].nData;
        // The length shrinks to what remains after both starts: with 20 slots, starts 5 and 12 and
        // 10 asked for, it becomes 8. A negative length is taken as 0 below, and the call then
        // changes nothing but still answers 1.
        n = std::min<int64_t>(n, int64_t(inst->nwSlotCount) - sa);
        n = std::min<int64_t>(n, int64_t(inst->nwSlotCount) - sb);
        std::vector<int32_t> keys(size_t(std::max<int64_t>(n, 0))), vals(keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            keys[k] = SlotType(inst, sa + int64_t(k)) == EDT_INT ? inst->uData[sa + int64_t(k)].nData : 0;
            vals[k] = SlotType(inst, sb + int64_t(k)) == EDT_INT ? inst->uData[sb + int64_t(k)].nData : 0;
        }
        // Bubble passes, each one pair shorter: descending keys, equal keys
        // merged into the first with the second emptied.
        for (size_t pass = 0; pass < keys.size(); ++pass) {
            for (size_t k = 0; k + 1 < keys.size() - pass; ++k) {
                if (keys[k] < keys[k + 1]) {
                    std::swap(keys[k], keys[k + 1]);
                    std::swap(vals[k], vals[k + 1]);
                } else if (keys[k] == keys[k + 1] && vals[k] > 0) {
                    // Keys 5, 5 with values 3, 4 become 5, 0 with 7, 0. Needing a value above 0
                    // keeps pairs that are already emptied from being merged again.
                    vals[k] = Wrap(int64_t(vals[k]) + vals[k + 1]);
                    keys[k + 1] = vals[k + 1] = 0;
                }
            }
        }
        for (size_t k = 0; k < keys.size(); ++k) {
            if (!HoldsObject(SlotType(inst, sa + int64_t(k)))) {
                inst->uData[sa + int64_t(k)].nData = keys[k];
                NoteValueWritten(inst, uint32_t(sa + int64_t(k)));
            }
            if (!HoldsObject(SlotType(inst, sb + int64_t(k)))) {
                inst->uData[sb + int64_t(k)].nData = vals[k];
                NoteValueWritten(inst, uint32_t(sb + int64_t(k)));
            }
        }
        r.nData = 1;
        break;
    }
    case 13: {  // SetIntData
        SInstance* inst = b.refInstances[0];
        if (!inst) {
            PLog(0)->Output(kSinks, LOG_ERROR, "SetIntData所用实例不存在！");
            break;
        }
        uint32_t slot = b.refAttribs[0];
        uint32_t type = SlotType(inst, slot);
        if (type == EDT_ABSENT || HoldsObject(type)) break;
        int32_t v = inst->uData[slot].nData;
        // Past the tenth digit there is no digit of a 32-bit value to set.
        if (a[0].nData > 10) {
            r.nData = v;
            break;
        }
        int64_t p = DigitPlace(a[0].nData);
        // Adds the difference between the new and the present digit, scaled to its place: 4725
        // with position 2 and digit 9 has p = 10 and digit 2, so 4725 + 10 * 7 = 4795. With p at
        // most 1,000,000,000 here the product fits 64 bits, and Wrap brings the sum back to 32.
        int64_t digit = (int64_t(v) / p) % 10;
        inst->uData[slot].nData = Wrap(int64_t(v) + p * (int64_t(a[1].nData) - digit));
        MarkModified(inst, slot);
        r.nData = inst->uData[slot].nData;
        break;
    }
    case 14: {  // GetIntData
        SInstance* inst = b.refInstances[0];
        if (!inst) {
            PLog(0)->Output(kSinks, LOG_ERROR, "GetIntData所用实例不存在！");
            break;
        }
        uint32_t slot = b.refAttribs[0];
        uint32_t type = SlotType(inst, slot);
        if (type == EDT_ABSENT || HoldsObject(type)) break;
        int32_t v = inst->uData[slot].nData;
        int64_t p = DigitPlace(a[0].nData);
        // A number too short to have the digit gives 0, as 45 does at position 3, where p is 100;
        // so does a negative one. 4725 at position 2 gives 2.
        r.nData = a[0].nData > 10 || v < p ? 0 : int32_t((int64_t(v) / p) % 10);
        break;
    }
    case 15:  // StrSwap: the shared result is copied before anything else runs
        PutText(StrReplaceAll(TextArg(0), TextArg(1), TextArg(2)));
        break;
    case 16: {  // TimeToStr: at most two parts
        int32_t s = a[0].nData;
        std::string out;
        if (s < 1) out = "0";
        int parts = 0;
        // Zero units are skipped and do not count as parts. 90061 gives one day and one hour, and
        // the minute and second are dropped; 86405 gives one day and five seconds.
        auto part = [&](int32_t value, const char* unit, bool always) {
            if (value <= 0 || (!always && parts >= 2)) return;
            out += std::to_string(value) + unit;
            ++parts;
        };
        if (s >= 1) {
            part(s / 86400, "天", true);
            part(s % 86400 / 3600, "时", true);
            part(s % 3600 / 60, "分", false);
            part(s % 60, "秒", false);
        }
        PutText(out.c_str());
        break;
    }
    case 17: {  // TimeDataToStr, on the calendar of twelve 31-day months
        int32_t s = a[0].nData;
        char text[96];
        // A month is 2678400 seconds and a year 32140800; month and day count from 1. 2764861 is
        // one month, one day and 61 seconds, so it prints 2000-02-02 00:01:01.
        snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d:%02d", s / 32140800, s % 32140800 / 2678400 + 1,
                 s % 2678400 / 86400 + 1, s % 86400 / 3600, s % 3600 / 60, s % 60);
        PutText(text);
        break;
    }
    case 18:  // IntToStr
        PutText(std::to_string(a[0].nData).c_str());
        break;
    case 19: {  // FloatToStr: "%.3f" without trailing zeros
        std::string text = FormatFixed3(double(a[0].fData));
        // Only a text with a point is trimmed, and the point itself stops the loop, so 100.000
        // becomes 100 and not 1; 2.500 becomes 2.5.
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        PutText(text.c_str());
        break;
    }
    case 20:  // BoolToStr
        PutText(uint8_t(a[0].raw) ? "TRUE" : "FALSE");
        break;
    case 21:  // EksToStr
        PutText(m_runtime ? m_runtime->KeyStr().Text(a[0].nData) : "");
        break;
    case 22: {  // SubStr
        const char* text = TextArg(0);
        const char* from = text && a[1].nData >= 0 ? MbsCharAt(text, a[1].nData) : nullptr;
        if (!from || a[2].nData < 0) {
            PutText("");
            break;
        }
        // Added in 64 bits because start plus length can pass the int range. When the end is not
        // found, the rest of the text from the start is taken.
        int64_t last = int64_t(a[1].nData) + a[2].nData;
        const char* to = last <= INT32_MAX ? MbsCharAt(text, int32_t(last)) : nullptr;
        PutText(from, to ? size_t(to - from) : strlen(from));
        break;
    }
    case 23:  // StrCmp
        r.nData = StrCmpSafe(TextArg(0), TextArg(1));
        break;
    case 24: {  // StrInStr: the character position of the first occurrence
        const char* text = TextArg(0);
        const char* hit = text && TextArg(1) ? strstr(text, TextArg(1)) : nullptr;
        // strstr finds a byte offset; counting the characters before the hit turns it into a
        // position, so one two-byte character before the hit gives 1.
        r.nData = hit ? MbsCharCount(std::string(text, size_t(hit - text)).c_str()) : -1;
        break;
    }
    case 25: {  // StrLike: equal but for the case of ASCII letters
        const char* x = TextArg(0) ? TextArg(0) : "";
        const char* y = TextArg(1) ? TextArg(1) : "";
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        while (*x && lower(uint8_t(*x)) == lower(uint8_t(*y))) ++x, ++y;
        r.raw = 0;
        // Both sides are equal here only if both texts have ended: a shorter text ends the loop
        // with its zero byte against the other's next byte.
        r.nData = lower(uint8_t(*x)) == lower(uint8_t(*y)) ? 1 : 0;
        break;
    }
    case 26:  // StrSize
        r.nData = MbsCharCount(TextArg(0));
        break;
    case 27:  // StrLen
        r.nData = TextArg(0) ? int32_t(strlen(TextArg(0))) : 0;
        break;
    case 28: {  // ChangeCase of the first byte; the argument stays as it was
        std::string text = TextArg(0) ? TextArg(0) : "";
        if (!text.empty()) {
            char& c = text[0];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            else if (c >= 'a' && c <= 'z') c = char(c - 32);
        }
        PutText(text.c_str(), text.size());
        break;
    }
    case 29: {  // StrEffectSize
        const unsigned char* s = reinterpret_cast<const unsigned char*>(TextArg(0) ? TextArg(0) : "");
        while (Blank(*s)) ++s;
        size_t n = strlen(reinterpret_cast<const char*>(s));
        while (n > 0 && s[n - 1] < 0x80 && Blank(s[n - 1])) --n;
        r.nData = int32_t(n);
        break;
    }
    case 30: {  // StrCountChar
        int32_t count = 0;
        for (const char* p = TextArg(0); p && *p; ++p) count += uint8_t(*p) == uint8_t(a[1].nData);
        r.nData = count;
        break;
    }
    case 31: {  // StrToInt: the default unless the text really says 0
        const char* text = TextArg(0);
        if (!text) {
            r.nData = a[1].nData;
            break;
        }
        // A result of 0 may mean that nothing could be read, so the text is searched: any byte
        // above 20 other than the digit 0 selects the default. 000 stays 0, abc gives the default,
        // and an empty text keeps the converted value.
        r.nData = CLocaleAtoi(text);
        if (r.nData == 0 && *text) {
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
                if (*p != '0' && *p > 20) {
                    r.nData = a[1].nData;
                    break;
                }
        }
        break;
    }
    case 32:  // StrToFloat
        r.fData = TextArg(0) ? float(CLocaleAtof(TextArg(0))) : a[1].fData;
        break;
    case 33:  // StrFilter
        PutText(TextArg(0));
        break;
    case 34: {  // StrTrim
        const char* text = TextArg(0);
        std::string trimmed(text ? strlen(text) + 1 : 1, '\0');
        StrTrim(trimmed.data(), text);
        PutText(trimmed.c_str());
        break;
    }
    default: return false;
    }
    return true;
}

}  // namespace VokD3D

#include "apps/vokgame/DisplayJournal.h"

#include <cstring>
#include <type_traits>

#include "game/data/Instance.h"
#include "platform/Platform.h"

namespace vokgame {

namespace {
// Only what a game shows is journaled: its display objects, cameras and
// texts. The frame, picking and queries of every tick are left out.
bool Journaled(const char* op) {
    for (const char* prefix : {"Act", "AutoCreate", "AutoDestroyEntityInstance", "Camera", "RotateUp2Vec",
                               "SetEnvironmentState", "SetVolume", "ScreenShot", "SetSoundEntityTrackID", "RenderText"})
        if (std::strncmp(op, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}
}  // namespace

void DisplayJournal::Note(const std::string& line) { std::fprintf(m_out, "%s\n", line.c_str()); }

std::string DisplayJournal::Name(const SInstance* instance) {
    if (!instance) return "-";
    // By serial, not address: a record made where a freed one was is
    // another instance.
    auto at = m_names.find(instance->ndSerial);
    if (at == m_names.end()) at = m_names.emplace(instance->ndSerial, int(m_names.size()) + 1).first;
    return "#" + std::to_string(at->second);
}

template <class V>
void DisplayJournal::Add(std::string& line, const V& value) {
    using T = std::decay_t<V>;
    char buf[64];
    if constexpr (std::is_same_v<T, SInstance*>) {
        line += " " + Name(value);
    } else if constexpr (std::is_same_v<T, char*> || std::is_same_v<T, const char*>) {
        line += value ? " \"" + vokplat::GbkToUtf8(value) + "\"" : std::string(" null");
    } else if constexpr (std::is_same_v<T, bool>) {
        line += value ? " 1" : " 0";
    } else if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(buf, sizeof buf, " %g", double(value));
        line += buf;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        line += " " + std::to_string(static_cast<long long>(value));
    } else if constexpr (std::is_same_v<T, Vector3>) {
        std::snprintf(buf, sizeof buf, " (%g %g %g)", double(value.x), double(value.y), double(value.z));
        line += buf;
    } else if constexpr (std::is_same_v<T, STextInfo*>) {
        if (!value) return;
        line += " \"" + vokplat::GbkToUtf8(value->text) + "\" font " + std::to_string(value->fontId) + " at " +
                std::to_string(value->rect.left) + "," + std::to_string(value->rect.top);
    } else {
        // Tables, outputs and other records say nothing a reader needs.
    }
}

template <class... P>
void DisplayJournal::Write(const char* op, const P&... values) {
    std::string line = op;
    (Add(line, values), ...);
    std::fprintf(m_out, "%s\n", line.c_str());
}

// Every operation answers as the interface does; the journaled ones write
// their line first.
#define VOK_DISPLAY_OP(Ret, Name, Params, Args, ...)                         \
    Ret DisplayJournal::Name Params {                                        \
        if (Journaled(#Name)) [&](auto&&... v) { Write(#Name, v...); } Args; \
        return IVokDisplay::Name Args;                                       \
    }
#include "game/display/DisplayOps.inc"

}  // namespace vokgame

// A display that draws nothing and writes what the game asks of its display
// objects, cameras and texts to a journal, one line a call: the headless
// host's way of showing what a game would show. Instances are written by
// the order in which the journal first met them (#1, #2, ...), so a run on
// the stepped clock writes the same journal every time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "game/display/VokDisplay.h"

namespace VokD3D {
struct SInstance;
}

namespace vokgame {

using namespace VokD3D;

class DisplayJournal : public IVokDisplay {
public:
    explicit DisplayJournal(std::FILE* out) : m_out(out) {}
    // A line of the host's own, such as the tick about to run.
    void Note(const std::string& line);

#define VOK_DISPLAY_OP(Ret, Name, Params, Args, ...) Ret Name Params override;
#include "game/display/DisplayOps.inc"

private:
    template <class... P>
    void Write(const char* op, const P&... values);
    std::string Name(const SInstance* instance);
    template <class V>
    void Add(std::string& line, const V& value);

    std::FILE* m_out;
    std::map<uint64_t, int> m_names;
};

}  // namespace vokgame

// A recording display for the runtime's tests: every operation of the
// display interface is recorded with its arguments, in order, and answers
// the interface's failure value unless a test set an answer for it. Made
// from the interface's list (game/display/DisplayOps.inc), so an operation
// added there is recorded with nothing more to write.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "game/display/VokDisplay.h"

namespace voktest {

// The interface's list names the display's types unqualified.
using namespace VokD3D;

// One call: the operation's name, its numeric arguments (bools, integers,
// enums, floats, the members of a POINT, RECT or Vector3) in order, its
// texts and its other pointers. Output arguments are not recorded.
struct DisplayCall {
    std::string op;
    std::vector<double> args;
    std::vector<std::string> texts;
    std::vector<const void*> handles;
};

class FakeDisplay : public VokD3D::IVokDisplay {
public:
    std::vector<DisplayCall> calls;
    int CountOf(const std::string& op) const;
    const DisplayCall* Last(const std::string& op) const;
    std::vector<std::string> OpNames() const;

    // Answers that replace the failure value of operations answering bool
    // or int, by name (both overloads of a name share one).
    std::map<std::string, bool> boolAnswers;
    std::map<std::string, int> intAnswers;

#define VOK_DISPLAY_OP(Ret, Name, Params, Args, ...) Ret Name Params override;
#include "game/display/DisplayOps.inc"

private:
    DisplayCall& Record(const char* op);
    template <class Ret, class Base>
    Ret Answer(const char* op, Base base) const;
};

}  // namespace voktest

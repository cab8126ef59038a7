#pragma once
#include "game/runtime/rules/FuncPlugin.h"

namespace VokD3D {

// Functions the library reports: its own 121 and the Go library's 23.
constexpr int kExFuncOwn = 121;
constexpr int kExFuncReported = 144;

// The merged table of all reported functions (reference types first in
// each record's parameter types), made once in the life of the process.
SFuncInterface* ExFuncTable();

}  // namespace VokD3D

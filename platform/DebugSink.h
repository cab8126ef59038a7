// Switches the debugger output (the stderr copy of log entries) off and on:
// fuzz targets feed millions of refused inputs, and the copy of every
// refusal would slow them several times over.
#pragma once

namespace vokplat {

void SetDebugOutputSilenced(bool silenced);
bool DebugOutputSilenced();

}  // namespace vokplat

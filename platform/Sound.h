// The one sound the multimedia driver makes: a wave file played once,
// asynchronously. A new sound replaces the one still playing.
#pragma once

namespace vokplat {

// False when the file does not load or no audio device opens (then nothing
// plays).
bool PlayWaveFile(const char* path);
// Stops the sound and closes the audio device.
void StopWave();

}  // namespace vokplat

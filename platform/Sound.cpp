/*
 * Plays one wave file at a time through SDL's audio queue, returning while it still sounds. The
 * device stays open until the next play or stop closes it, all under one lock.
 */
#include "platform/Sound.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace vokplat {

namespace {
std::mutex g_lock;
SDL_AudioDeviceID g_device = 0;
bool g_audioOpen = false;

void CloseLocked() {
    if (g_device) {
        SDL_CloseAudioDevice(g_device);
        g_device = 0;
    }
    if (g_audioOpen) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_audioOpen = false;
    }
}
}  // namespace

bool PlayWaveFile(const char* path) {
    // An empty path leaves the current sound playing; a file that fails to load has already
    // stopped it.
    if (!path || !*path) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    CloseLocked();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_audioOpen = true;
    SDL_AudioSpec format;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path, &format, &data, &length)) {
        CloseLocked();
        return false;
    }
    g_device = SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
    bool ok = g_device != 0 && SDL_QueueAudio(g_device, data, length) == 0;
    // SDL_QueueAudio has copied the samples, so the buffer can go before playback starts.
    SDL_FreeWAV(data);
    if (!ok) {
        CloseLocked();
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void StopWave() {
    std::lock_guard<std::mutex> lock(g_lock);
    CloseLocked();
}

}  // namespace vokplat

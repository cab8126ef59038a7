#include "platform/WaveCapture.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace vokplat {

WaveCapture::~WaveCapture() { Close(); }

void WaveCapture::OnAudio(void* self, uint8_t* stream, int length) {
    auto* c = static_cast<WaveCapture*>(self);
    std::lock_guard<std::mutex> lock(c->m_lock);
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    // A recording left running is held to its limit rather than eating the
    // memory.
    if (c->m_data.size() + n > c->m_limit) n = c->m_limit - std::min(c->m_limit, c->m_data.size());
    c->m_data.insert(c->m_data.end(), stream, stream + n);
}

bool WaveCapture::Open(int rate, int channels, std::string& error) {
    Close();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_data.clear();
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    m_audioInit = true;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 4096;
    want.callback = &WaveCapture::OnAudio;
    want.userdata = this;
    // The format and channels are ours to keep (SDL converts); the rate is
    // the device's to choose, and the file says which it was.
    m_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_device == 0) {
        error = SDL_GetError();
        Close();
        return false;
    }
    m_rate = have.freq;
    m_channels = channels;
    // At most an hour of sound.
    m_limit = static_cast<size_t>(m_rate) * static_cast<size_t>(channels) * 2u * 3600u;
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

bool WaveCapture::Pause(bool paused) {
    if (!m_device) return false;
    SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    return true;
}

void WaveCapture::Close() {
    if (m_device) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_audioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInit = false;
    }
}

size_t WaveCapture::Recorded() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data.size();
}

std::vector<uint8_t> WaveCapture::Data() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_data;
}

}  // namespace vokplat

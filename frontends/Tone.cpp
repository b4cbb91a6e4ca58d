#include "frontends/Tone.h"

#include <SDL.h>

#include <memory>

namespace kevo {
namespace {
constexpr int kSampleRate = 44100;
}  // namespace

void SquareWave::Fill(std::int16_t* out, std::size_t count) {
  const int hz = Frequency();
  if (hz <= 0 || 2LL * hz > rate_) {
    for (std::size_t i = 0; i < count; ++i) out[i] = 0;
    return;
  }
  // The first half of each period is high, the second low; the phase counts in units of
  // 1/(rate * hz) of a second, so every frequency is exact on average.
  const long long period = rate_;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = 2 * phase_ < period ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
    phase_ += hz;
    if (phase_ >= period) phase_ -= period;
  }
}

Tone::~Tone() {
  Stop();
  if (audio_open_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Tone::Callback(void* self, std::uint8_t* stream, int length) {
  auto* wave = static_cast<SquareWave*>(self);
  wave->Fill(reinterpret_cast<std::int16_t*>(stream),
             static_cast<std::size_t>(length) / sizeof(std::int16_t));
}

bool Tone::Start(int hertz) {
  Stop();
  if (audio_failed_) return false;
  if (!audio_open_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      audio_failed_ = true;
      return false;
    }
    audio_open_ = true;
  }
  // With no changes allowed SDL converts to the device's own format itself, so the wave is
  // made for exactly this rate. It exists before the device starts to call for samples.
  auto wave = std::make_unique<SquareWave>(kSampleRate);
  wave->SetFrequency(hertz);
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &Tone::Callback;
  want.userdata = wave.get();
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) return false;
  device_ = device;
  wave_ = std::move(wave);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Tone::Stop() {
  if (device_ == 0) return;
  // Closing the device ends its audio thread before the wave is released.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  wave_.reset();
}

}  // namespace kevo

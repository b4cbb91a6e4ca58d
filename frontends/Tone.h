// The console's tone: a square wave of a given frequency on the sound device, sounding from
// Start until Stop. Without a sound device (or where SDL's audio cannot start) it is silent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kevo {

// A square wave of full amplitude for one channel of 16-bit samples. The phase is kept
// between calls of Fill, so consecutive buffers join without a click.
class SquareWave {
 public:
  static constexpr std::int16_t kAmplitude = 6000;

  explicit SquareWave(int sample_rate) : rate_(sample_rate > 0 ? sample_rate : 1) {}
  // A frequency of 0 or below, or above half the sample rate, gives silence.
  void SetFrequency(int hertz) { hertz_.store(hertz, std::memory_order_relaxed); }
  int Frequency() const { return hertz_.load(std::memory_order_relaxed); }
  void Fill(std::int16_t* out, std::size_t count);

 private:
  int rate_;
  std::atomic<int> hertz_{0};
  // Position in the period as a fraction of the sample rate: 0 <= phase_ < rate_.
  long long phase_ = 0;
};

// The tone of Sound/NoSound. SDL's audio thread for the open device plays the part of the
// tone thread: it exists only while a tone sounds, and Stop waits for it to end.
class Tone {
 public:
  Tone() = default;
  ~Tone();
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;

  // Stops any tone, then sounds `hertz` until Stop. False (and silent) when no sound device
  // can be opened.
  bool Start(int hertz);
  void Stop();
  bool Sounding() const { return device_ != 0; }

 private:
  static void Callback(void* self, std::uint8_t* stream, int length);

  bool audio_open_ = false;           // SDL's audio subsystem was started
  bool audio_failed_ = false;         // it could not be started: stay silent
  std::uint32_t device_ = 0;          // the open device, 0 when none
  std::unique_ptr<SquareWave> wave_;  // lives while the device is open
};

}  // namespace kevo

// The sound device that the tone generator streams its samples to: signed 16-bit samples,
// interleaved over the device's channels, at its rate. One thread uses it, from open to close:
// the sound worker's, which feeds it. prepare, write and drop are for a device that open found.
// Any call may take as long as the device takes (a sound server that never answers, a file
// output whose reader never reads): the sound worker bounds what waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace duskave {

// What an open device runs at.
struct SoundFormat {
  unsigned rate;       // frames a second
  unsigned channels;   // samples a frame
  std::size_t period;  // frames the device takes at a time
};

// What one write did.
enum class SoundWrite : std::uint8_t {
  kTaken,      // the device took `frames` of the frames given
  kFull,       // the device holds all it can: nothing taken, the rest waits
  kRecovered,  // the device had run dry (or was suspended) and is ready again; nothing taken
  kFailed,     // the device is lost: nothing more can be written to it
};
struct SoundWriteResult {
  SoundWrite outcome;
  std::size_t frames;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Opens the default device, on the thread that is to feed it; none when there is no device
  // or nothing to reach it with. Says nothing either way.
  virtual std::optional<SoundFormat> open() = 0;
  // Readies the device for a new stream, which it starts playing once a period is written.
  // False when the device failed.
  virtual bool prepare() = 0;
  // Offers the device `frames` frames; never waits.
  virtual SoundWriteResult write(const std::int16_t* samples, std::size_t frames) = 0;
  // Stops the stream, dropping what the device still holds.
  virtual void drop() = 0;
  // Closes the device; closing a closed (or never opened) device does nothing.
  virtual void close() = 0;
};

}  // namespace duskave

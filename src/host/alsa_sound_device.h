// The sound device on Linux: ALSA's default device, mono (or what the device comes nearest to)
// at 48 kHz in periods of 256 frames. The sound library is loaded at run time, so the program
// needs neither its headers to build nor the library or a device to run: without them open()
// finds no device. The library's own messages are silenced, as they would land on the screen.
#pragma once

#include <memory>
#include <optional>

#include "ports/sound_device.h"

namespace duskave {

class AlsaSoundDevice final : public SoundDevice {
 public:
  AlsaSoundDevice();
  ~AlsaSoundDevice() override;
  AlsaSoundDevice(const AlsaSoundDevice&) = delete;
  AlsaSoundDevice& operator=(const AlsaSoundDevice&) = delete;

  std::optional<SoundFormat> open() override;
  bool prepare() override;
  SoundWriteResult write(const std::int16_t* samples, std::size_t frames) override;
  void drop() override;
  void close() override;

  struct Library;  // the loaded library's functions and the open device

 private:
  std::unique_ptr<Library> library_;
};

}  // namespace duskave

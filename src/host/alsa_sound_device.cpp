/*
 * Plays 16-bit samples on ALSA's default playback device, with the ALSA library loaded at run
 * time. open() loads the library, opens the device without blocking and negotiates a format; the
 * rate, channels and period it returns are those the device granted, and the caller's samples must
 * follow them. prepare(), write() and drop() use the open device without checking for it, so they
 * belong between a successful open() and close(). write() returns at once and tells through its
 * result whether frames were taken, the buffer was full, or an error was recovered from or not.
 */
#include "host/alsa_sound_device.h"

#include <dlfcn.h>

#include <cerrno>

namespace duskave {

namespace {

// The few declarations of the ALSA library that the device uses, with the values of its
// stable interface, so that the program builds without the library's headers.
struct snd_pcm_t;
struct snd_pcm_hw_params_t;
struct snd_pcm_sw_params_t;
using snd_pcm_uframes_t = unsigned long;
using snd_pcm_sframes_t = long;
using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
constexpr int kStreamPlayback = 0;
// With this mode a write to a full buffer returns -EAGAIN instead of waiting for room.
constexpr int kOpenNonBlocking = 1;
constexpr int kAccessReadWriteInterleaved = 3;
constexpr int kFormatS16LittleEndian = 2;

// These three are requests: the device may settle on other values nearby. The buffer asked for
// holds 2048 / 256 = 8 periods.
constexpr unsigned kWantedRate = 48000;
constexpr snd_pcm_uframes_t kWantedPeriod = 256;   // 5.3 ms at 48 kHz
constexpr snd_pcm_uframes_t kWantedBuffer = 2048;  // 43 ms at 48 kHz

void silentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// pcm is non-null only while a device is open, which shut() relies on. rate, channels and period
// hold the device's values once configure() has succeeded.
struct AlsaSoundDevice::Library {
  void* library = nullptr;
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 0;
  unsigned channels = 1;
  snd_pcm_uframes_t period = 0;

  int (*open)(snd_pcm_t**, const char*, int, int) = nullptr;
  int (*close)(snd_pcm_t*) = nullptr;
  int (*hwMalloc)(snd_pcm_hw_params_t**) = nullptr;
  void (*hwFree)(snd_pcm_hw_params_t*) = nullptr;
  int (*hwAny)(snd_pcm_t*, snd_pcm_hw_params_t*) = nullptr;
  int (*hwSetAccess)(snd_pcm_t*, snd_pcm_hw_params_t*, int) = nullptr;
  int (*hwSetFormat)(snd_pcm_t*, snd_pcm_hw_params_t*, int) = nullptr;
  int (*hwSetChannelsNear)(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned*) = nullptr;
  int (*hwSetRateNear)(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned*, int*) = nullptr;
  int (*hwSetPeriodNear)(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*) = nullptr;
  int (*hwSetBufferNear)(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*) = nullptr;
  int (*hwApply)(snd_pcm_t*, snd_pcm_hw_params_t*) = nullptr;
  int (*hwGetPeriod)(const snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*) = nullptr;
  int (*swMalloc)(snd_pcm_sw_params_t**) = nullptr;
  void (*swFree)(snd_pcm_sw_params_t*) = nullptr;
  int (*swCurrent)(snd_pcm_t*, snd_pcm_sw_params_t*) = nullptr;
  int (*swSetStartThreshold)(snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t) = nullptr;
  int (*swApply)(snd_pcm_t*, snd_pcm_sw_params_t*) = nullptr;
  snd_pcm_sframes_t (*writei)(snd_pcm_t*, const void*, snd_pcm_uframes_t) = nullptr;
  int (*recover)(snd_pcm_t*, int, int) = nullptr;
  int (*prepare)(snd_pcm_t*) = nullptr;
  int (*drop)(snd_pcm_t*) = nullptr;
  int (*setErrorHandler)(ErrorHandler) = nullptr;

  template <typename F>
  bool load(F& function, const char* name) {
    // dlsym knows nothing of types: the cast takes whatever signature the member declares, so each
    // declaration above must match the library's function exactly.
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
  }

  // Stops at the first name not found and leaves the later pointers null, so nothing may be called
  // through them after a false.
  bool loadAll() {
    return load(open, "snd_pcm_open") && load(close, "snd_pcm_close") &&
           load(hwMalloc, "snd_pcm_hw_params_malloc") && load(hwFree, "snd_pcm_hw_params_free") &&
           load(hwAny, "snd_pcm_hw_params_any") &&
           load(hwSetAccess, "snd_pcm_hw_params_set_access") &&
           load(hwSetFormat, "snd_pcm_hw_params_set_format") &&
           load(hwSetChannelsNear, "snd_pcm_hw_params_set_channels_near") &&
           load(hwSetRateNear, "snd_pcm_hw_params_set_rate_near") &&
           load(hwSetPeriodNear, "snd_pcm_hw_params_set_period_size_near") &&
           load(hwSetBufferNear, "snd_pcm_hw_params_set_buffer_size_near") &&
           load(hwApply, "snd_pcm_hw_params") &&
           load(hwGetPeriod, "snd_pcm_hw_params_get_period_size") &&
           load(swMalloc, "snd_pcm_sw_params_malloc") && load(swFree, "snd_pcm_sw_params_free") &&
           load(swCurrent, "snd_pcm_sw_params_current") &&
           load(swSetStartThreshold, "snd_pcm_sw_params_set_start_threshold") &&
           load(swApply, "snd_pcm_sw_params") && load(writei, "snd_pcm_writei") &&
           load(recover, "snd_pcm_recover") && load(prepare, "snd_pcm_prepare") &&
           load(drop, "snd_pcm_drop") && load(setErrorHandler, "snd_lib_error_set_handler");
  }

  bool configure() {
    snd_pcm_hw_params_t* hw = nullptr;
    if (hwMalloc(&hw) < 0) return false;
    unsigned wantedRate = kWantedRate;
    unsigned wantedChannels = 1;
    snd_pcm_uframes_t wantedPeriod = kWantedPeriod;
    snd_pcm_uframes_t wantedBuffer = kWantedBuffer;
    int direction = 0;
    // Each call narrows what the device may still choose, and the "near" calls write the value
    // chosen back into their argument. The period is read again after the apply, when it is final.
    // The chain ends at the first failure, yet hw is freed below either way.
    bool ok = hwAny(pcm, hw) >= 0 && hwSetAccess(pcm, hw, kAccessReadWriteInterleaved) >= 0 &&
              hwSetFormat(pcm, hw, kFormatS16LittleEndian) >= 0 &&
              hwSetChannelsNear(pcm, hw, &wantedChannels) >= 0 &&
              hwSetRateNear(pcm, hw, &wantedRate, &direction) >= 0 &&
              hwSetPeriodNear(pcm, hw, &wantedPeriod, &direction) >= 0 &&
              hwSetBufferNear(pcm, hw, &wantedBuffer) >= 0 && hwApply(pcm, hw) >= 0 &&
              hwGetPeriod(hw, &period, &direction) >= 0;
    hwFree(hw);
    if (!ok || wantedRate == 0 || wantedChannels == 0 || period == 0) return false;
    rate = wantedRate;
    // May differ from the one channel asked for: with 2, every frame takes two samples.
    channels = wantedChannels;

    snd_pcm_sw_params_t* sw = nullptr;
    if (swMalloc(&sw) < 0) return false;
    // Playback starts by itself once a full period is queued, 256 frames if the wanted period was
    // granted.
    ok = swCurrent(pcm, sw) >= 0 && swSetStartThreshold(pcm, sw, period) >= 0 &&
         swApply(pcm, sw) >= 0;
    swFree(sw);
    return ok;
  }

  bool openDefault() {
    library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || !loadAll()) return false;
    // Installed before anything else: the library otherwise writes its messages to standard
    // error, over the screen.
    setErrorHandler(&silentErrorHandler);
    if (open(&pcm, "default", kStreamPlayback, kOpenNonBlocking) < 0) {
      // Keeps shut() from closing a handle that was never opened.
      pcm = nullptr;
      return false;
    }
    if (!configure()) {
      shut();
      return false;
    }
    return true;
  }

  void shut() {
    if (pcm != nullptr) close(pcm);
    pcm = nullptr;
  }
};

AlsaSoundDevice::AlsaSoundDevice() = default;

AlsaSoundDevice::~AlsaSoundDevice() { close(); }

std::optional<SoundFormat> AlsaSoundDevice::open() {
  library_ = std::make_unique<Library>();
  if (!library_->openDefault()) return std::nullopt;
  return SoundFormat{library_->rate, library_->channels, library_->period};
}

bool AlsaSoundDevice::prepare() { return library_->prepare(library_->pcm) >= 0; }

// The size counts frames, not samples, so the buffer must hold frames * channels values.
SoundWriteResult AlsaSoundDevice::write(const std::int16_t* samples, std::size_t frames) {
  const snd_pcm_sframes_t written =
      library_->writei(library_->pcm, samples, static_cast<snd_pcm_uframes_t>(frames));
  // Tested before the other negative results: a full buffer is no error, and recover would hand
  // this code back as a failure.
  if (written == -EAGAIN) return {SoundWrite::kFull, 0};
  if (written < 0) {
    // An underrun (or a suspend): the device is made ready again, without a word.
    if (library_->recover(library_->pcm, static_cast<int>(written), 1) < 0) {
      return {SoundWrite::kFailed, 0};
    }
    // No frame of this call was queued, so the caller has to offer the same samples again.
    return {SoundWrite::kRecovered, 0};
  }
  // May be fewer than offered: with room for 100 of 256 frames the result is 100, and the other
  // 156 are still the caller's to write.
  return {SoundWrite::kTaken, static_cast<std::size_t>(written)};
}

// Discards what is queued instead of playing it out; the device then needs prepare() before the
// next write.
void AlsaSoundDevice::drop() { library_->drop(library_->pcm); }

void AlsaSoundDevice::close() {
  // library_ is null if open() was never called; a repeated close finds pcm null and does nothing.
  if (library_) library_->shut();
}

}  // namespace duskave

#include "host/alsa_tone_generator.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>

#include "console/square_wave.h"

namespace duskave {

namespace {

// The few declarations of the ALSA library that the generator uses, with the values of its
// stable interface, so that the program builds without the library's headers.
struct snd_pcm_t;
struct snd_pcm_hw_params_t;
struct snd_pcm_sw_params_t;
using snd_pcm_uframes_t = unsigned long;
using snd_pcm_sframes_t = long;
using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
constexpr int kStreamPlayback = 0;
constexpr int kOpenNonBlocking = 1;
constexpr int kAccessReadWriteInterleaved = 3;
constexpr int kFormatS16LittleEndian = 2;

constexpr unsigned kWantedRate = 48000;
constexpr snd_pcm_uframes_t kWantedPeriod = 256;   // 5.3 ms at 48 kHz
constexpr snd_pcm_uframes_t kWantedBuffer = 2048;  // 43 ms at 48 kHz
// Silence written ahead at every start, so that a late wake-up of the owner thread does not
// starve the device: three periods, but no more than 20 ms unless a period is longer.
constexpr unsigned kCushionPeriods = 3;
constexpr unsigned kCushionLimitPerSecond = 50;
// How far the rendering stays behind the present moment, so that a change made by a tick step
// that runs up to this late is still placed at its own sample: 15 ms.
constexpr unsigned kLagMilliseconds = 15;
// After a tick step has switched the loudspeaker off, silence goes on for 100 ms, so that the
// device plays out what it holds and music that follows at once goes on in the same stream.
constexpr unsigned kTailPerSecond = 10;

void silentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

struct AlsaToneGenerator::Device {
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
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
  }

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
    channels = wantedChannels;

    snd_pcm_sw_params_t* sw = nullptr;
    if (swMalloc(&sw) < 0) return false;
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

AlsaToneGenerator::AlsaToneGenerator() {
  try {
    // Room for the changes of many periods, so that posting one allocates nothing.
    changes_.reserve(kChangeCapacity);
    owner_ = std::thread([this] { run(); });
  } catch (const std::exception&) {
    // No thread (or no memory) for the sound: silent, with the same timing, as without a
    // device.
    return;
  }
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return opened_; });
}

AlsaToneGenerator::~AlsaToneGenerator() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (owner_.joinable()) owner_.join();
}

void AlsaToneGenerator::post(ChangeKind kind, std::uint16_t divisor, ToneMoment at) {
  {
    // Stamped under the lock, so that the owner thread, reading the clock under the same lock,
    // has every change made outside a tick step up to the moment it reads.
    std::lock_guard lock(mutex_);
    if (!hasDevice_) return;
    // A full store (an owner thread that has not run for a long time) drops the change rather
    // than take memory.
    if (changes_.size() == changes_.capacity()) return;
    changes_.push_back(
        {at.value_or(std::chrono::steady_clock::now()), kind, divisor, at.has_value()});
    if (kind != ChangeKind::kDivisor) switched_ = true;
  }
  if (kind != ChangeKind::kDivisor) wake_.notify_all();
}

void AlsaToneGenerator::speakerOn() { post(ChangeKind::kOn, 0, std::nullopt); }
void AlsaToneGenerator::setDivisor(std::uint16_t divisor, ToneMoment at) {
  post(ChangeKind::kDivisor, divisor, at);
}
void AlsaToneGenerator::speakerOff(ToneMoment at) { post(ChangeKind::kOff, 0, at); }

bool AlsaToneGenerator::hasDevice() const {
  std::lock_guard lock(mutex_);
  return hasDevice_;
}

unsigned AlsaToneGenerator::sampleRate() const {
  std::lock_guard lock(mutex_);
  return sampleRate_;
}

void AlsaToneGenerator::run() {
  // Named for the process's thread list (top -H, /proc): its wake-ups show there.
  pthread_setname_np(pthread_self(), "duskave-sound");
  Device device;
  try {
    runOn(device);
  } catch (const std::exception&) {
    // Memory ran out on the sound's own thread: silent from here on.
    device.shut();
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
      hasDevice_ = false;
      changes_.clear();
    }
    wake_.notify_all();
  }
}

void AlsaToneGenerator::runOn(Device& device) {
  const bool ok = device.openDefault();
  {
    std::lock_guard lock(mutex_);
    opened_ = true;
    hasDevice_ = ok;
    sampleRate_ = ok ? device.rate : 0;
  }
  wake_.notify_all();
  if (!ok) return;  // silent: every change is ignored

  using Clock = std::chrono::steady_clock;
  const unsigned rate = device.rate;
  const std::size_t channels = device.channels;
  const auto periodTime =
      std::chrono::nanoseconds(static_cast<std::int64_t>(device.period * 1'000'000'000ULL / rate));
  SquareWave wave(rate);
  wave.setDivisor(kSilentDivisor);
  bool streaming = false;
  Clock::time_point origin;
  std::int64_t framesRendered = 0;
  std::vector<std::int16_t> pending;  // rendered samples the device has not taken yet

  auto frameAt = [&](Clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at - origin).count();
    return ns <= 0 ? std::int64_t{0}
                   : static_cast<std::int64_t>(ns * std::int64_t{rate} / 1'000'000'000);
  };
  auto renderTo = [&](std::int64_t frame) {
    for (; framesRendered < frame; ++framesRendered) {
      const std::int16_t sample = wave.next();
      pending.insert(pending.end(), channels, sample);
    }
  };
  const std::size_t cushionFrames = std::max<std::size_t>(
      device.period,
      std::min<std::size_t>(kCushionPeriods * device.period, rate / kCushionLimitPerSecond));
  const std::int64_t lagFrames = std::int64_t{rate} * kLagMilliseconds / 1000;
  auto cushion = [&](std::size_t frames) {
    pending.insert(pending.begin(), frames * channels, std::int16_t{0});
  };
  // While the loudspeaker is off in a stream that goes on: the frame where the stream ends.
  std::optional<std::int64_t> tailEnd;
  auto fail = [&] {
    device.shut();
    std::lock_guard lock(mutex_);
    hasDevice_ = false;
    changes_.clear();
  };
  // Hands the device what it takes now. Returns false when the device has failed.
  auto deliver = [&] {
    int recoveries = 0;
    while (!pending.empty()) {
      const auto frames = static_cast<snd_pcm_uframes_t>(pending.size() / channels);
      const snd_pcm_sframes_t written = device.writei(device.pcm, pending.data(), frames);
      if (written == -EAGAIN) break;
      if (written < 0) {
        // An underrun (or a suspend): recover, and put a cushion back in front.
        if (device.recover(device.pcm, static_cast<int>(written), 1) < 0) return false;
        cushion(cushionFrames);
        if (++recoveries == 3) break;  // the rest waits for the next period
        continue;
      }
      pending.erase(pending.begin(),
                    pending.begin() + static_cast<std::ptrdiff_t>(written * channels));
    }
    // A device that stopped taking samples would make the sound lag ever further: keep at
    // most 100 ms waiting, dropping the oldest.
    const std::size_t limit = rate / 10 * channels;
    if (pending.size() > limit) {
      pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return true;
  };

  std::vector<Change> waiting;  // changes of tick steps not yet reached by the rendering
  bool failed = false;
  // Stops the stream: what was rendered goes out, then what the device still holds is
  // dropped.
  auto stop = [&] {
    failed = !deliver();
    if (!failed) device.drop(device.pcm);
    pending.clear();
    wave.setConnected(false);
    streaming = false;
    tailEnd.reset();
  };
  auto apply = [&](const Change& change) {
    if (!streaming) {
      if (change.kind == ChangeKind::kDivisor) wave.setDivisor(change.divisor);
      if (change.kind != ChangeKind::kOn) return;
      if (device.prepare(device.pcm) < 0) {
        failed = true;
        return;
      }
      streaming = true;
      origin = change.at;
      framesRendered = 0;
      pending.clear();
      // The rendering stays lagFrames behind: the device is given that much more silence to
      // begin with.
      cushion(cushionFrames + static_cast<std::size_t>(lagFrames));
      wave.setConnected(true);
      return;
    }
    renderTo(frameAt(change.at));
    switch (change.kind) {
      case ChangeKind::kDivisor:
        wave.setDivisor(change.divisor);
        break;
      case ChangeKind::kOn:
        wave.setConnected(true);
        tailEnd.reset();
        break;
      case ChangeKind::kOff:
        if (change.onTick) {
          wave.setConnected(false);
          tailEnd = framesRendered + rate / kTailPerSecond;
        } else {
          stop();
        }
        break;
    }
  };

  bool quitting = false;
  while (!quitting) {
    Clock::time_point now;
    {
      std::unique_lock lock(mutex_);
      if (streaming) {
        wake_.wait_for(lock, periodTime, [this] { return quit_ || switched_; });
      } else {
        wake_.wait(lock, [this] { return quit_ || !changes_.empty(); });
      }
      quitting = quit_;
      now = Clock::now();
      waiting.insert(waiting.end(), changes_.begin(), changes_.end());
      changes_.clear();  // keeps its store
      switched_ = false;
    }
    // A change made outside a tick step is carried out at once, and so is everything before
    // it; a change of a tick step waits until the rendering reaches its stamp. At the end,
    // every change posted before it is carried out, so that what was played up to then is
    // all written out before the device is closed.
    std::size_t atOnce = quitting ? waiting.size() : 0;
    for (std::size_t i = atOnce; i < waiting.size(); ++i) {
      if (!waiting[i].onTick) atOnce = i + 1;
    }
    std::size_t done = 0;
    for (; done < waiting.size() && !failed; ++done) {
      const Change& change = waiting[done];
      if (done >= atOnce && streaming && frameAt(change.at) > frameAt(now) - lagFrames) break;
      apply(change);
    }
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(done));
    if (!failed && streaming) {
      renderTo(frameAt(now) - lagFrames);
      if (quitting || (tailEnd && framesRendered >= *tailEnd)) {
        stop();
      } else {
        failed = !deliver();
      }
    }
    if (failed) {
      fail();
      return;
    }
  }
  device.shut();
}

std::unique_ptr<ToneGenerator> makeHostToneGenerator() {
  return std::make_unique<AlsaToneGenerator>();
}

}  // namespace duskave

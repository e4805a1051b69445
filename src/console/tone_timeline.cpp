#include "console/tone_timeline.h"

#include <algorithm>
#include <array>

#include "ports/tone_generator.h"

namespace duskave {

namespace {

// How far the rendering stays behind the present: 15 ms.
constexpr unsigned kLagMilliseconds = 15;
// The silence after a speakerOff made by a tick step: 100 ms.
constexpr unsigned kTailPerSecond = 10;
// The samples rendered before they go to the sink.
constexpr std::size_t kChunk = 256;

}  // namespace

ToneTimeline::ToneTimeline(unsigned sampleRate, Clock::time_point begin)
    : rate_(sampleRate),
      lagFrames_(std::int64_t{sampleRate} * kLagMilliseconds / 1000),
      earliest_(begin - std::chrono::milliseconds(kLagMilliseconds)),
      wave_(sampleRate) {
  wave_.setDivisor(kSilentDivisor);
}

void ToneTimeline::take(std::span<const ToneChange> changes) {
  for (ToneChange change : changes) {
    change.at = std::max(change.at, earliest_);
    waiting_.push_back(change);
  }
}

void ToneTimeline::advance(Clock::time_point now, ToneSink& sink) { advance(now, false, sink); }

void ToneTimeline::finish(Clock::time_point now, ToneSink& sink) { advance(now, true, sink); }

std::int64_t ToneTimeline::frameAt(Clock::time_point at) const {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at - origin_).count();
  return ns <= 0 ? std::int64_t{0}
                 : static_cast<std::int64_t>(ns * std::int64_t{rate_} / 1'000'000'000);
}

void ToneTimeline::advance(Clock::time_point now, bool ending, ToneSink& sink) {
  // A change made outside a tick step is carried out at once, and so is everything before it;
  // a change of a tick step waits until the rendering reaches its moment. At the end every
  // change is carried out.
  std::size_t atOnce = ending ? waiting_.size() : 0;
  for (std::size_t i = atOnce; i < waiting_.size(); ++i) {
    if (!waiting_[i].onTick) atOnce = i + 1;
  }
  std::size_t done = 0;
  for (; done < waiting_.size(); ++done) {
    const ToneChange& change = waiting_[done];
    if (done >= atOnce && streaming_ && frameAt(change.at) > frameAt(now) - lagFrames_) break;
    apply(change, sink);
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
  if (!streaming_) return;
  renderTo(frameAt(now) - lagFrames_, sink);
  if (ending || (tailEnd_ && framesRendered_ >= *tailEnd_)) stop(sink);
}

void ToneTimeline::apply(const ToneChange& change, ToneSink& sink) {
  if (!streaming_) {
    if (change.kind == ToneChange::Kind::kDivisor) wave_.setDivisor(change.divisor);
    if (change.kind != ToneChange::Kind::kOn) return;
    streaming_ = true;
    origin_ = change.at;
    framesRendered_ = 0;
    sink.startStream(static_cast<std::size_t>(lagFrames_));
    wave_.setConnected(true);
    return;
  }
  renderTo(frameAt(change.at), sink);
  switch (change.kind) {
    case ToneChange::Kind::kDivisor:
      wave_.setDivisor(change.divisor);
      break;
    case ToneChange::Kind::kOn:
      wave_.setConnected(true);
      tailEnd_.reset();
      break;
    case ToneChange::Kind::kOff:
      if (change.onTick) {
        wave_.setConnected(false);
        tailEnd_ = framesRendered_ + rate_ / kTailPerSecond;
      } else {
        stop(sink);
      }
      break;
  }
}

void ToneTimeline::renderTo(std::int64_t frame, ToneSink& sink) {
  std::array<std::int16_t, kChunk> chunk;
  while (framesRendered_ < frame) {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(frame - framesRendered_, std::int64_t{kChunk}));
    for (std::size_t i = 0; i < count; ++i) chunk[i] = wave_.next();
    framesRendered_ += static_cast<std::int64_t>(count);
    sink.put(std::span(chunk.data(), count));
  }
}

void ToneTimeline::stop(ToneSink& sink) {
  sink.endStream();
  wave_.setConnected(false);
  streaming_ = false;
  tailEnd_.reset();
}

}  // namespace duskave

#include "video/picture/temporal_noise_reducer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>

#include "platform/serial_queue.h"

namespace vorlantic {

namespace {

constexpr int kMaximumBoxedLuma = 255 * 9;

// 3 × 3 box sums of the luma of a picture as stored, edge pixels repeated.
void boxedLuma(const PixelBuffer& picture, std::uint16_t* out, std::uint16_t* rows) {
  const int width = picture.width(), height = picture.height();
  const std::size_t w = std::size_t(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = picture.row(y);
    std::uint16_t* line = rows + std::size_t(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* q = p + x * 4;
      line[x] = std::uint16_t((19 * q[0] + 183 * q[1] + 54 * q[2] + 128) >> 8);
    }
    // In place, left to right, keeping the original left neighbour.
    std::uint16_t left = line[0];
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint16_t centre = line[x];
      const std::uint16_t right = line[std::min(x + 1, w - 1)];
      line[x] = std::uint16_t(left + centre + right);
      left = centre;
    }
  }
  for (int y = 0; y < height; ++y) {
    const std::uint16_t* above = rows + std::size_t(std::max(y - 1, 0)) * w;
    const std::uint16_t* centre = rows + std::size_t(y) * w;
    const std::uint16_t* below = rows + std::size_t(std::min(y + 1, height - 1)) * w;
    std::uint16_t* target = out + std::size_t(y) * w;
    for (std::size_t x = 0; x < w; ++x) target[x] = std::uint16_t(above[x] + centre[x] + below[x]);
  }
}

class BlendEngine final : public TemporalNoiseEngine {
 public:
  BlendEngine(int width, int height)
      : width_(width),
        height_(height),
        // Filtered pictures wait in the delay line for up to seconds.
        pool_(width, height, 320),
        sourceLuma_(std::size_t(width) * std::size_t(height)),
        previousLuma_(sourceLuma_.size()),
        rows_(sourceLuma_.size()) {}

  int width() const override { return width_; }
  int height() const override { return height_; }
  std::optional<PixelBuffer> makeDestination() override { return pool_.makePixelBuffer(); }
  void process(const PixelBuffer& source, const PixelBuffer& previous, PixelBuffer& destination,
               float strength, bool /*discontinuity: the blend keeps no state*/,
               Completion completion) override {
    const bool fits = source.width() == width_ && source.height() == height_ &&
                      previous.width() == width_ && previous.height() == height_ &&
                      destination.isWritable();
    if (fits) {
      // The previous picture was the last source: its luma is already at hand. The
      // engine holds that picture, so no other buffer can come at the same address.
      const bool known = previous == lastSource_;
      if (known) std::swap(sourceLuma_, previousLuma_);
      temporalNoiseBlend(source, previous, destination, strength, sourceLuma_.data(),
                         previousLuma_.data(), rows_.data(), known);
      lastSource_ = source;
    } else {
      lastSource_ = PixelBuffer();
    }
    completion(fits);
  }

 private:
  int width_, height_;
  PixelBufferPool pool_;
  std::vector<std::uint16_t> sourceLuma_, previousLuma_, rows_;
  PixelBuffer lastSource_;
};

}  // namespace

void temporalNoiseBlend(const PixelBuffer& source, const PixelBuffer& previous,
                        PixelBuffer& destination, float strength, std::uint16_t* sourceLuma,
                        std::uint16_t* previousLuma, std::uint16_t* rowSums,
                        bool previousLumaIsReady) {
  const float s = std::clamp(strength == strength ? strength : 0.0f, 0.0f, 1.0f);
  // The weight of each luma difference, in 1/256.
  std::array<std::int32_t, kMaximumBoxedLuma + 1> weights;
  const double threshold = (4.0 + 20.0 * s) * 9;  // in units of the box sums
  for (int d = 0; d <= kMaximumBoxedLuma; ++d)
    weights[std::size_t(d)] =
        std::int32_t(std::lrint(256 * 0.5 * s * std::max(0.0, 1 - d / threshold)));
  boxedLuma(source, sourceLuma, rowSums);
  if (!previousLumaIsReady) boxedLuma(previous, previousLuma, rowSums);
  const std::size_t w = std::size_t(source.width());
  for (int y = 0; y < source.height(); ++y) {
    const std::uint8_t* src = source.row(y);
    const std::uint8_t* prev = previous.row(y);
    std::uint8_t* out = destination.mutableRow(y);
    const std::uint16_t* a = sourceLuma + std::size_t(y) * w;
    const std::uint16_t* b = previousLuma + std::size_t(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::int32_t weight = weights[std::size_t(std::abs(int(a[x]) - int(b[x])))];
      for (std::size_t c = 0; c < 4; ++c) {
        const std::int32_t from = src[x * 4 + c];
        out[x * 4 + c] =
            std::uint8_t(from + (((std::int32_t(prev[x * 4 + c]) - from) * weight + 128) >> 8));
      }
    }
  }
  destination.setColorTags(source.colorTags());
  destination.setOpaque(source.isOpaque() && previous.isOpaque());
}

std::unique_ptr<TemporalNoiseEngine> TemporalNoiseEngine::makeDefault(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  try {
    return std::make_unique<BlendEngine>(width, height);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string toString(TemporalNoiseReducer::Outcome outcome) {
  switch (outcome) {
    case TemporalNoiseReducer::Outcome::filtered:
      return "filtered";
    case TemporalNoiseReducer::Outcome::off:
      return "off";
    case TemporalNoiseReducer::Outcome::passedUnfiltered:
      return "passedUnfiltered";
    case TemporalNoiseReducer::Outcome::startingHistory:
      return "startingHistory";
  }
  return "off";
}

std::shared_ptr<TemporalNoiseReducer> TemporalNoiseReducer::make(
    const std::string& label, bool isFilterAvailable, Report report,
    TemporalNoiseEngine::Factory engines, std::chrono::nanoseconds wait) {
  return std::shared_ptr<TemporalNoiseReducer>(new TemporalNoiseReducer(
      label, isFilterAvailable, std::move(report), std::move(engines), wait));
}

TemporalNoiseReducer::TemporalNoiseReducer(const std::string& label, bool isFilterAvailable,
                                           Report report, TemporalNoiseEngine::Factory engines,
                                           std::chrono::nanoseconds wait)
    : isFilterAvailable_(isFilterAvailable),
      report_(report ? std::move(report) : Report([](const std::string&) {})),
      engines_(engines ? std::move(engines)
                       : TemporalNoiseEngine::Factory(TemporalNoiseEngine::makeDefault)),
      wait_(wait),
      filterQueue_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.noise-reduction." + label,
                                                 QueuePriority::normal)),
      deliveryQueue_(std::make_unique<SerialQueue>(
          "fi.quolbaxen.Vorlantic.noise-reduction." + label + ".delivery", QueuePriority::normal)) {
}

TemporalNoiseReducer::~TemporalNoiseReducer() {
  // The queues end first: their jobs hold this reducer, so none is left but the last.
  filterQueue_.reset();
  deliveryQueue_.reset();
}

std::optional<float> TemporalNoiseReducer::strength() const {
  std::lock_guard guard(lock_);
  return strength_;
}

void TemporalNoiseReducer::setStrength(std::optional<float> strength) {
  std::lock_guard guard(lock_);
  strength_ = strength;
}

const std::string& TemporalNoiseReducer::filterQueueLabel() const { return filterQueue_->label(); }

void TemporalNoiseReducer::waitUntilIdle() {
  filterQueue_->sync([] {});
  deliveryQueue_->sync([] {});
}

void TemporalNoiseReducer::submit(PixelBuffer picture, std::int64_t presentationNanoseconds,
                                  Delivery delivery) {
  auto pending = std::make_shared<Pending>();
  pending->delivery = std::move(delivery);
  enum { off, notAdmitted, admitted } admission = off;
  float strength = 0;
  {
    std::lock_guard guard(lock_);
    pending_.push_back(pending);
    if (strength_ && isFilterAvailable_) {
      if (inFlight_ <= 1) {
        ++inFlight_;
        strength = *strength_;
        admission = admitted;
      } else {
        admission = notAdmitted;
      }
    }
  }
  if (admission == off) return complete(pending, std::nullopt, Outcome::off);
  if (admission == notAdmitted) return complete(pending, std::nullopt, Outcome::passedUnfiltered);
  filterQueue_->async([self = shared_from_this(), pending, picture = std::move(picture),
                       presentationNanoseconds, strength] {
    std::optional<PixelBuffer> result;
    const FilterResult filtered = self->filter(picture, presentationNanoseconds, strength, result);
    {
      std::lock_guard guard(self->lock_);
      --self->inFlight_;
    }
    switch (filtered) {
      case FilterResult::filtered:
        return self->complete(pending, std::move(result), Outcome::filtered);
      case FilterResult::failed:
        return self->complete(pending, std::nullopt, Outcome::passedUnfiltered);
      case FilterResult::historyStarted:
        return self->complete(pending, std::nullopt, Outcome::startingHistory);
    }
  });
}

void TemporalNoiseReducer::complete(const std::shared_ptr<Pending>& pending,
                                    std::optional<PixelBuffer> buffer, Outcome outcome) {
  std::vector<std::shared_ptr<Pending>> ready;
  {
    std::lock_guard guard(lock_);
    pending->done = true;
    pending->buffer = std::move(buffer);
    pending->outcome = outcome;
    while (!pending_.empty() && pending_.front()->done) {
      ready.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
  }
  if (ready.empty()) return;
  deliveryQueue_->async([self = shared_from_this(), ready = std::move(ready)] {
    for (const std::shared_ptr<Pending>& p : ready) {
      std::optional<std::string> line;
      {
        std::lock_guard guard(self->lock_);
        switch (p->outcome) {
          case Outcome::passedUnfiltered:
            if (!self->isUnfilteredRun_) {
              self->isUnfilteredRun_ = true;
              line =
                  "noise reduction is letting pictures through unfiltered (the filter is not "
                  "keeping up, or failed)";
            }
            break;
          case Outcome::filtered:
            if (self->isUnfilteredRun_) {
              self->isUnfilteredRun_ = false;
              line = "noise reduction is filtering every picture again";
            }
            break;
          case Outcome::off:
            self->isUnfilteredRun_ = false;
            break;
          case Outcome::startingHistory:
            break;
        }
      }
      if (line) self->report_(*line);
      p->delivery(std::move(p->buffer), p->outcome);
    }
  });
}

void TemporalNoiseReducer::resetHistory() {
  filterQueue_->async([self = shared_from_this()] { self->previous_.reset(); });
}

TemporalNoiseReducer::FilterResult TemporalNoiseReducer::filter(
    const PixelBuffer& picture, std::int64_t time, float strength,
    std::optional<PixelBuffer>& result) {
  if (!picture) {
    previous_.reset();
    return FilterResult::failed;
  }
  if (!engine_ || engine_->width() != picture.width() || engine_->height() != picture.height()) {
    previous_.reset();
    engine_ = engines_(picture.width(), picture.height());
    if (!engine_) return FilterResult::failed;
  }
  std::optional<std::pair<PixelBuffer, std::int64_t>> old = std::move(previous_);
  previous_.emplace(picture, time);
  const bool discontinuity = !lastStrength_ || *lastStrength_ != strength;
  lastStrength_ = strength;
  if (!old || !(old->second < time) || time - old->second > historyGapNanoseconds)
    return FilterResult::historyStarted;
  std::optional<PixelBuffer> destination = engine_->makeDestination();
  if (!destination) return FilterResult::failed;

  // Shared with the completion and holding the pictures the engine works on, so that a
  // completion coming after the wait gave up finds them still alive and frees nothing
  // that is in use.
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool succeeded = false;
    PixelBuffer source, previous, destination;
  };
  auto wait = std::make_shared<Wait>();
  wait->source = picture;
  wait->previous = old->first;
  wait->destination = std::move(*destination);
  destination.reset();
  engine_->process(wait->source, wait->previous, wait->destination, strength, discontinuity,
                   [wait](bool succeeded) {
                     std::lock_guard guard(wait->mutex);
                     wait->finished = true;
                     wait->succeeded = succeeded;
                     wait->done.notify_all();
                   });
  PixelBuffer output;
  {
    std::unique_lock guard(wait->mutex);
    if (!wait->done.wait_for(guard, wait_, [&] { return wait->finished; }))
      return FilterResult::failed;
    if (!wait->succeeded) return FilterResult::failed;
    output = std::move(wait->destination);
  }
  output.setColorTags(picture.colorTags());
  output.publish();
  result = std::move(output);
  return FilterResult::filtered;
}

}  // namespace vorlantic

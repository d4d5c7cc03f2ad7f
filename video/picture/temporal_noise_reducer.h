#pragma once

// Temporal noise reduction of one input's pictures: each picture is filtered against the
// one before it on the reducer's own queue, at most two at a time; pictures pass through
// unfiltered when the filter falls behind or fails, and every picture is handed back in
// the order it came, on the delivery queue.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "video/image/pixel_buffer.h"

namespace vorlantic {

class SerialQueue;

struct TemporalNoiseFilterAvailability {
  // Our own filter runs everywhere.
  static bool isAvailable() { return true; }
};

// One filter session for one picture size. The filter compares a picture with the one
// before it and writes the result into a destination from the engine's pool.
class TemporalNoiseEngine {
 public:
  using Completion = std::function<void(bool succeeded)>;

  virtual ~TemporalNoiseEngine() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;
  // A destination picture; none when the pool has none free.
  virtual std::optional<PixelBuffer> makeDestination() = 0;
  // Filters `source` against `previous` into `destination`, strength 0…1; calls
  // `completion` once, on any thread, perhaps before returning.
  virtual void process(const PixelBuffer& source, const PixelBuffer& previous,
                       PixelBuffer& destination, float strength, bool discontinuity,
                       Completion completion) = 0;

  // Makes the engine of a size; null when it cannot be made.
  using Factory = std::function<std::unique_ptr<TemporalNoiseEngine>(int width, int height)>;
  // Our motion-adaptive blend with the previous picture, on the calling thread.
  static std::unique_ptr<TemporalNoiseEngine> makeDefault(int width, int height);
};

// The filter itself, on whole pictures: out = src + w·(prev − src), with
// w = 0.5·strength·max(0, 1 − |ΔY|/T), ΔY the difference of the two pictures' 3 × 3
// box-filtered luma and T = (4 + 20·strength)/255. The luma planes are width·height
// 16-bit values each: the source's is written, the previous picture's too unless it is
// ready from before; it allocates nothing.
void temporalNoiseBlend(const PixelBuffer& source, const PixelBuffer& previous,
                        PixelBuffer& destination, float strength, std::uint16_t* sourceLuma,
                        std::uint16_t* previousLuma, std::uint16_t* rowSums,
                        bool previousLumaIsReady = false);

class TemporalNoiseReducer : public std::enable_shared_from_this<TemporalNoiseReducer> {
 public:
  enum class Outcome { filtered, off, passedUnfiltered, startingHistory };
  using Delivery = std::function<void(std::optional<PixelBuffer>, Outcome)>;
  using Report = std::function<void(const std::string&)>;

  static constexpr std::int64_t historyGapNanoseconds = 250'000'000;
  static constexpr std::chrono::milliseconds processingWait{500};

  static std::shared_ptr<TemporalNoiseReducer> make(
      const std::string& label, bool isFilterAvailable, Report report,
      TemporalNoiseEngine::Factory engines = TemporalNoiseEngine::makeDefault,
      std::chrono::nanoseconds wait = processingWait);
  ~TemporalNoiseReducer();

  std::optional<float> strength() const;
  void setStrength(std::optional<float> strength);

  // Returns at once; `delivery` is called exactly once, on the delivery queue, in
  // submission order.
  void submit(PixelBuffer picture, std::int64_t presentationNanoseconds, Delivery delivery);
  // Forgets the history picture; the next picture starts a new one.
  void resetHistory();

  // The labels of the two queues, for the journal and tests.
  const std::string& filterQueueLabel() const;
  // Waits until every job queued so far on both queues has run (for tests).
  void waitUntilIdle();

 private:
  struct Pending {
    Delivery delivery;
    bool done = false;
    std::optional<PixelBuffer> buffer;
    Outcome outcome = Outcome::off;
  };
  enum class FilterResult { filtered, historyStarted, failed };

  TemporalNoiseReducer(const std::string& label, bool isFilterAvailable, Report report,
                       TemporalNoiseEngine::Factory engines, std::chrono::nanoseconds wait);

  void complete(const std::shared_ptr<Pending>& pending, std::optional<PixelBuffer> buffer,
                Outcome outcome);
  FilterResult filter(const PixelBuffer& picture, std::int64_t time, float strength,
                      std::optional<PixelBuffer>& result);

  const bool isFilterAvailable_;
  const Report report_;
  const TemporalNoiseEngine::Factory engines_;
  const std::chrono::nanoseconds wait_;

  mutable std::mutex lock_;
  std::optional<float> strength_;
  std::deque<std::shared_ptr<Pending>> pending_;
  int inFlight_ = 0;
  bool isUnfilteredRun_ = false;

  // The filter queue's alone.
  std::unique_ptr<TemporalNoiseEngine> engine_;
  std::optional<std::pair<PixelBuffer, std::int64_t>> previous_;
  std::optional<float> lastStrength_;

  std::unique_ptr<SerialQueue> filterQueue_;
  std::unique_ptr<SerialQueue> deliveryQueue_;
};

std::string toString(TemporalNoiseReducer::Outcome outcome);

}  // namespace vorlantic

#pragma once

// The router between the sources and the temporal noise reducers: it keeps every input's
// noise reduction setting, owns one reducer per input that has had it on, sends each new
// picture through that reducer or straight on, drops pictures still in flight when a
// source restarts, and lets recording take the picture as it was before filtering.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/input/show_input.h"
#include "platform/uuid.h"
#include "video/image/pixel_buffer.h"
#include "video/picture/temporal_noise_reducer.h"

namespace vorlantic {

enum class NoiseReductionOffer { offered, unavailableOnThisMac, notOffered };

class InputNoiseReduction : public std::enable_shared_from_this<InputNoiseReduction> {
 public:
  struct Setting {
    std::optional<float> strength;
    bool keepsClean = false;
    std::string name;

    bool operator==(const Setting&) const = default;
  };
  using Journal = std::function<void(const std::string&)>;
  using Onward = std::function<void(PixelBuffer)>;

  static std::shared_ptr<InputNoiseReduction> make(
      bool isFilterAvailable, Journal journal = {},
      TemporalNoiseEngine::Factory engines = TemporalNoiseEngine::makeDefault);

  // Whether inputs of the source's kind may have noise reduction, and keep the clean
  // picture for recording.
  static bool mayHaveNoiseReduction(const InputSourceSettings& source);
  static bool keepsCleanPicture(const InputSourceSettings& source);
  static NoiseReductionOffer offer(const InputSourceSettings& source, bool isFilterAvailable);

  // Main thread.
  void configure(const std::vector<ShowInput>& inputs);
  // Any thread. `onward` gets the picture to use exactly once, on this thread or the
  // reducer's delivery queue, unless the picture is discarded.
  void route(const Uuid& inputID, PixelBuffer picture, std::int64_t presentationNanoseconds,
             Onward onward);
  void discardPending(const Uuid& inputID);
  // The picture to record: the unfiltered one when the buffer carries it (taking it
  // off the buffer), else the buffer itself.
  static PixelBuffer cleanPicture(PixelBuffer& picture);

  bool isFilterAvailable() const { return isFilterAvailable_; }
  std::optional<Setting> setting(const Uuid& inputID) const;
  std::shared_ptr<TemporalNoiseReducer> reducer(const Uuid& inputID) const;

 private:
  InputNoiseReduction(bool isFilterAvailable, Journal journal,
                      TemporalNoiseEngine::Factory engines);

  const bool isFilterAvailable_;
  const Journal journal_;
  const TemporalNoiseEngine::Factory engines_;
  mutable std::mutex lock_;
  std::map<Uuid, Setting> settings_;
  std::map<Uuid, std::shared_ptr<TemporalNoiseReducer>> reducers_;
  std::map<Uuid, std::uint64_t> epochs_;
};

}  // namespace vorlantic

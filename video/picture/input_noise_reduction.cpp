#include "video/picture/input_noise_reduction.h"

#include <set>
#include <utility>

#include "model/sources/input_source_settings.h"

namespace vorlantic {

namespace {

template <class... Kinds>
bool isOneOf(const InputSourceSettings& source) {
  return (... || (source.as<Kinds>() != nullptr));
}

}  // namespace

bool InputNoiseReduction::mayHaveNoiseReduction(const InputSourceSettings& source) {
  return isOneOf<BlackmagicInputSettings, UVCInputSettings, NDIInputSettings, NetworkInputSettings,
                 WindowCaptureSettings, MediaFileInputSettings>(source);
}

bool InputNoiseReduction::keepsCleanPicture(const InputSourceSettings& source) {
  return isOneOf<BlackmagicInputSettings, UVCInputSettings, NDIInputSettings, NetworkInputSettings,
                 WindowCaptureSettings, AudioDeviceInputSettings>(source);
}

NoiseReductionOffer InputNoiseReduction::offer(const InputSourceSettings& source,
                                               bool isFilterAvailable) {
  if (!mayHaveNoiseReduction(source)) return NoiseReductionOffer::notOffered;
  return isFilterAvailable ? NoiseReductionOffer::offered
                           : NoiseReductionOffer::unavailableOnThisMac;
}

std::shared_ptr<InputNoiseReduction> InputNoiseReduction::make(
    bool isFilterAvailable, Journal journal, TemporalNoiseEngine::Factory engines) {
  return std::shared_ptr<InputNoiseReduction>(
      new InputNoiseReduction(isFilterAvailable, std::move(journal), std::move(engines)));
}

InputNoiseReduction::InputNoiseReduction(bool isFilterAvailable, Journal journal,
                                         TemporalNoiseEngine::Factory engines)
    : isFilterAvailable_(isFilterAvailable),
      journal_(journal ? std::move(journal) : Journal([](const std::string&) {})),
      engines_(std::move(engines)) {}

void InputNoiseReduction::configure(const std::vector<ShowInput>& inputs) {
  std::map<Uuid, Setting> next;
  for (const ShowInput& input : inputs) {
    Setting setting;
    if (input.videoEffects && input.videoEffects->noiseReduction.isOn &&
        mayHaveNoiseReduction(input.source))
      setting.strength = static_cast<float>(input.videoEffects->noiseReduction.amount);
    setting.keepsClean =
        input.isArmedForInputRecording.value_or(false) && keepsCleanPicture(input.source);
    setting.name = input.name;
    next.emplace(input.id, std::move(setting));
  }
  std::vector<std::pair<std::shared_ptr<TemporalNoiseReducer>, std::optional<float>>> changes;
  std::vector<std::shared_ptr<TemporalNoiseReducer>> removed;
  {
    std::lock_guard guard(lock_);
    for (const auto& [id, setting] : next) {
      const auto old = settings_.find(id);
      if (old != settings_.end() && old->second.strength == setting.strength) continue;
      if (old == settings_.end() && !setting.strength) continue;
      const auto existing = reducers_.find(id);
      if (existing != reducers_.end()) {
        changes.emplace_back(existing->second, setting.strength);
      } else if (setting.strength) {
        const std::weak_ptr<InputNoiseReduction> router = weak_from_this();
        const Uuid inputID = id;
        auto reducer = TemporalNoiseReducer::make(
            id.string(), isFilterAvailable_,
            [router, inputID](const std::string& line) {
              const auto self = router.lock();
              if (!self) return;
              std::string name = "An input";
              {
                std::lock_guard guard(self->lock_);
                const auto found = self->settings_.find(inputID);
                if (found != self->settings_.end()) name = found->second.name;
              }
              self->journal_(name + ": " + line);
            },
            engines_);
        reducers_.emplace(id, reducer);
        changes.emplace_back(std::move(reducer), setting.strength);
      }
    }
    for (auto entry = reducers_.begin(); entry != reducers_.end();) {
      if (next.contains(entry->first)) {
        ++entry;
        continue;
      }
      removed.push_back(std::move(entry->second));
      entry = reducers_.erase(entry);
    }
    settings_ = std::move(next);
  }
  for (auto& [reducer, strength] : changes) {
    if (strength) strength = std::clamp(*strength, 0.0f, 1.0f);
    reducer->setStrength(strength);
  }
  for (const auto& reducer : removed) reducer->setStrength(std::nullopt);
}

void InputNoiseReduction::route(const Uuid& inputID, PixelBuffer picture,
                                std::int64_t presentationNanoseconds, Onward onward) {
  std::shared_ptr<TemporalNoiseReducer> reducer;
  bool keepsClean = false;
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(lock_);
    const auto setting = settings_.find(inputID);
    if (setting != settings_.end() && setting->second.strength) {
      const auto found = reducers_.find(inputID);
      if (found != reducers_.end()) reducer = found->second;
      keepsClean = setting->second.keepsClean;
      const auto e = epochs_.find(inputID);
      epoch = e == epochs_.end() ? 0 : e->second;
    }
  }
  if (!reducer || !reducer->strength()) {
    onward(std::move(picture));
    return;
  }
  const std::weak_ptr<InputNoiseReduction> router = weak_from_this();
  PixelBuffer unfiltered = picture;
  reducer->submit(std::move(picture), presentationNanoseconds,
                  [router, inputID, epoch, keepsClean, unfiltered = std::move(unfiltered),
                   onward = std::move(onward)](std::optional<PixelBuffer> result,
                                               TemporalNoiseReducer::Outcome) mutable {
                    const auto self = router.lock();
                    if (!self) return;
                    {
                      std::lock_guard guard(self->lock_);
                      const auto e = self->epochs_.find(inputID);
                      if ((e == self->epochs_.end() ? 0 : e->second) != epoch) return;
                    }
                    if (!result) {
                      onward(std::move(unfiltered));
                      return;
                    }
                    (void)result->takePictureBeforeNoiseReduction();
                    if (keepsClean) result->setPictureBeforeNoiseReduction(unfiltered);
                    onward(std::move(*result));
                  });
}

void InputNoiseReduction::discardPending(const Uuid& inputID) {
  std::shared_ptr<TemporalNoiseReducer> reducer;
  {
    std::lock_guard guard(lock_);
    ++epochs_[inputID];
    const auto found = reducers_.find(inputID);
    if (found != reducers_.end()) reducer = found->second;
  }
  if (reducer) reducer->resetHistory();
}

PixelBuffer InputNoiseReduction::cleanPicture(PixelBuffer& picture) {
  PixelBuffer clean = picture.takePictureBeforeNoiseReduction();
  return clean ? clean : picture;
}

std::optional<InputNoiseReduction::Setting> InputNoiseReduction::setting(
    const Uuid& inputID) const {
  std::lock_guard guard(lock_);
  const auto found = settings_.find(inputID);
  if (found == settings_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<TemporalNoiseReducer> InputNoiseReduction::reducer(const Uuid& inputID) const {
  std::lock_guard guard(lock_);
  const auto found = reducers_.find(inputID);
  return found == reducers_.end() ? nullptr : found->second;
}

}  // namespace vorlantic

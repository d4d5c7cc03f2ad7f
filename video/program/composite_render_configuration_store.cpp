#include "video/program/composite_render_configuration_store.h"

#include <limits>
#include <optional>

#include "platform/media_host_clock.h"
#include "video/picture/live_picture_preview.h"

namespace vorlantic {

namespace composite_render_configuration_store {

std::optional<MediaTimestamp> now() {
  try {
    return MediaHostClock::currentTimestamp();
  } catch (const MediaHostClockError&) {
    return std::nullopt;
  }
}

}  // namespace composite_render_configuration_store

CompositeRenderConfigurationStore::CompositeRenderConfigurationStore(const Show& show)
    : CompositeRenderConfigurationStore(show, LivePicturePreview::shared()) {}

CompositeRenderConfigurationStore::CompositeRenderConfigurationStore(const Show& show,
                                                                     LivePicturePreview& preview)
    : configuration_(preview.applied(show), {}), show_(show), preview_(preview) {}

void CompositeRenderConfigurationStore::update(const Show& show) {
  const auto now = composite_render_configuration_store::now();
  std::lock_guard guard(lock_);
  show_ = show;
  rebuildLocked(now);
}

void CompositeRenderConfigurationStore::refreshPreview() {
  const auto now = composite_render_configuration_store::now();
  std::lock_guard guard(lock_);
  rebuildLocked(now);
}

void CompositeRenderConfigurationStore::rebuildLocked(const std::optional<MediaTimestamp>& now) {
  std::map<FramingGlide::Target, FramingGlide> running;
  for (const auto& [target, glide] : configuration_.glides) {
    // start + duration > now, without overflowing
    if (!now || now->nanoseconds() - glide.startNanoseconds < glide.durationNanoseconds)
      running.emplace(target, glide);
  }
  configuration_ = CompositeRenderConfiguration(preview_.applied(show_), running);
}

CompositeRenderConfiguration CompositeRenderConfigurationStore::configuration() {
  std::lock_guard guard(lock_);
  return configuration_;
}

std::int64_t CompositeRenderConfigurationStore::glideNanoseconds(std::int64_t milliseconds) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (milliseconds >= largest) return std::numeric_limits<std::int64_t>::max();
  return milliseconds * 1'000'000;
}

bool CompositeRenderConfigurationStore::glide(const FramingGlide::Target& target,
                                              const InputTransform& to, std::int64_t milliseconds,
                                              MediaTimestamp at) {
  std::lock_guard guard(lock_);
  auto& glides = configuration_.glides;
  std::optional<InputTransform> current;
  if (const auto found = glides.find(target); found != glides.end())
    current = found->second.framing(at);
  else
    current = CompositeRenderConfiguration::restingFraming(target, configuration_.inputsByID);

  bool remove = milliseconds <= 0;
  if (!target.layerID) {
    if (const auto input = configuration_.inputsByID.find(target.inputID);
        input != configuration_.inputsByID.end()) {
      const auto& animation = input->second.transformAnimation;
      if (configuration_.animations.areTransformAnimationsEnabled && animation &&
          animation->isEnabled && animation->milliseconds > 0)
        remove = true;
    }
  }
  if (remove || !current || *current == to) {
    glides.erase(target);
  } else {
    glides[target] = FramingGlide{*current, to, at.nanoseconds(), glideNanoseconds(milliseconds)};
  }
  return glides.count(target) > 0;
}

}  // namespace vorlantic

namespace vorlantic {

std::function<std::optional<MonitorInputFraming>(const Uuid& inputID)>
CompositeRenderConfigurationStore::glidingMonitorFraming() {
  return [this](const Uuid& inputID) -> std::optional<MonitorInputFraming> {
    std::optional<FramingGlide> glide;
    MonitorInputFraming framing;
    {
      std::lock_guard guard(lock_);
      const CompositeRenderConfiguration& c = configuration_;
      const auto g = c.glides.find(FramingGlide::Target{inputID, std::nullopt});
      if (g == c.glides.end()) return std::nullopt;
      const auto input = c.inputsByID.find(inputID);
      if (input == c.inputsByID.end()) return std::nullopt;
      const auto& animation = input->second.transformAnimation;
      if (c.animations.areTransformAnimationsEnabled && animation && animation->isEnabled &&
          animation->milliseconds > 0)
        return std::nullopt;
      glide = g->second;
      framing.canvasWidth = static_cast<double>(c.video.width);
      framing.canvasHeight = static_cast<double>(c.video.height);
      framing.presentationMode = input->second.videoConversionOverride
                                     ? input->second.videoConversionOverride->presentationMode
                                     : c.video.inputConversion.presentationMode;
    }
    // The clock is read outside the lock.
    try {
      framing.transform = glide->framing(MediaHostClock::currentTimestamp());
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return framing;
  };
}

}  // namespace vorlantic

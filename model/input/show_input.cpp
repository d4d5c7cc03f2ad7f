#include "model/input/show_input.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorlantic {

// The moves are declared noexcept in the header; every member's own must agree.
template <class... Member>
constexpr bool nothrowMovableShowInput = ((std::is_nothrow_move_constructible_v<Member> &&
                                           std::is_nothrow_move_assignable_v<Member>)&&...);
static_assert(
    nothrowMovableShowInput<
        decltype(ShowInput::id), decltype(ShowInput::name), decltype(ShowInput::source),
        decltype(ShowInput::synchronizationDelay), decltype(ShowInput::videoConversionOverride),
        decltype(ShowInput::audio), decltype(ShowInput::transform),
        decltype(ShowInput::transformAnimation), decltype(ShowInput::colorAdjustment),
        decltype(ShowInput::chromaKey), decltype(ShowInput::videoEffects),
        decltype(ShowInput::isCardCollapsed), decltype(ShowInput::overlayPlacement),
        decltype(ShowInput::automations), decltype(ShowInput::isStoppedByOperator),
        decltype(ShowInput::isArmedForInputRecording), decltype(ShowInput::labelColor)>);

ShowInput::ShowInput(const ShowInput&) = default;
ShowInput::ShowInput(ShowInput&&) noexcept = default;
ShowInput& ShowInput::operator=(const ShowInput&) = default;
ShowInput& ShowInput::operator=(ShowInput&&) noexcept = default;
ShowInput::~ShowInput() = default;
bool ShowInput::operator==(const ShowInput&) const = default;

namespace {

struct Capabilities {
  bool producesAudio = false;
  bool expectsPicture = true;
  bool supportsNoiseReduction = false;
};

bool isPaired(const InputAudioPairing& pairing) {
  return pairing.includesOwn || !pairing.otherInputIDs.empty();
}

Capabilities capabilities(const ShowInput& input) {
  const bool paired = isPaired(input.audio.pairing);
  return std::visit(
      [paired]<class Settings>([[maybe_unused]] const Settings& settings) -> Capabilities {
        if constexpr (std::is_same_v<Settings, BlackmagicInputSettings> ||
                      std::is_same_v<Settings, MediaFileInputSettings> ||
                      std::is_same_v<Settings, NetworkInputSettings>) {
          return {paired, true, true};
        } else if constexpr (std::is_same_v<Settings, AudioDeviceInputSettings>) {
          return {true, false, false};
        } else if constexpr (std::is_same_v<Settings, NDIInputSettings>) {
          if (settings.streamQuality == NDIStreamQuality::audioOnly) return {true, false, true};
          return {paired, true, true};
        } else if constexpr (std::is_same_v<Settings, ReplayInputSettings>) {
          return {true, true, false};
        } else if constexpr (std::is_same_v<Settings, UVCInputSettings>) {
          return {false, true, true};
        } else if constexpr (std::is_same_v<Settings, WindowCaptureSettings>) {
          return {settings.capturesAudio && paired, true, true};
        } else {
          // composite, image, overlay, statistics, web: pictures without sound.
          return {false, true, false};
        }
      },
      input.source.value());
}

// The longest pass whose full cycle, there and back, still fits signed 64-bit
// nanoseconds. Drafts are not validated, so the stored count may be anything.
constexpr std::int64_t longestTimedPassMilliseconds =
    std::numeric_limits<std::int64_t>::max() / 2'000'000;

bool isRunning(const InputTransformAnimation& animation) {
  return animation.isEnabled && animation.milliseconds > 0 &&
         animation.milliseconds <= longestTimedPassMilliseconds;
}

ShowInput newFileInput(std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = std::move(source);
  input.synchronizationDelay = InputSynchronizationDelay{0};
  input.audio = InputAudioSettings::default_();
  return input;
}

std::optional<std::string> folderPath(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  return folder->string();
}

}  // namespace

bool ShowInput::producesAudio() const { return capabilities(*this).producesAudio; }

bool ShowInput::expectsPicture() const { return capabilities(*this).expectsPicture; }

bool ShowInput::supportsNoiseReduction() const {
  return capabilities(*this).supportsNoiseReduction;
}

std::optional<InputTransform> ShowInput::transformAt(
    MediaTimestamp at, bool showAnimationsEnabled, const std::optional<FramingGlide>& glide) const {
  if (showAnimationsEnabled && transformAnimation && isRunning(*transformAnimation))
    return transformAnimation->transform(at, transform.value_or(InputTransform::default_()));
  if (glide) return glide->framing(at);
  return transform;
}

ShowInput ShowInput::newImage(std::string named, const std::vector<std::filesystem::path>& files,
                              const std::optional<std::filesystem::path>& folder) {
  ImageInputSettings settings;
  settings.items.reserve(files.size());
  for (const auto& file : files) settings.items.push_back(ImageItem{Uuid::random(), file.string()});
  settings.folderPath = folderPath(folder);
  settings.slideDuration = 5.0;
  settings.transitionDuration = 0.5;
  settings.loops = true;
  settings.advancesContinuously = false;
  settings.restartsOnProgramIn = true;
  settings.advancesOnProgramIn = true;
  settings.pausesOnProgramOut = true;
  settings.shufflesImages = false;
  return newFileInput(std::move(named), std::move(settings));
}

ShowInput ShowInput::newMedia(std::string named, const std::vector<std::filesystem::path>& files,
                              const std::optional<std::filesystem::path>& folder) {
  MediaFileInputSettings settings;
  settings.items.reserve(files.size());
  for (const auto& file : files)
    settings.items.push_back(MediaPlaylistItem{Uuid::random(), file.string()});
  settings.folderPath = folderPath(folder);
  settings.restartsPlaylistOnProgramIn = true;
  settings.playsOnProgramIn = true;
  settings.pausesOnProgramOut = true;
  settings.shufflesFiles = false;
  settings.loopsPlaylist = false;
  settings.advancesToNextItem = true;
  settings.playsContinuously = false;
  settings.normalizesLoudness = false;
  settings.loudnessTargetLUFS = -16.0;
  settings.crossfadeDuration = 0.0;
  return newFileInput(std::move(named), std::move(settings));
}

ShowInput Coding<ShowInput>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowInput input;
  input.id = c.require<Uuid>("id");
  input.name = c.require<std::string>("name");
  input.source = c.require<InputSourceSettings>("source");
  input.synchronizationDelay = c.require<InputSynchronizationDelay>("synchronizationDelay");
  input.videoConversionOverride =
      c.optional<InputVideoConversionDefaults>("videoConversionOverride");
  input.audio = c.read("audio", InputAudioSettings::default_());
  input.transform = c.optional<InputTransform>("transform");
  input.transformAnimation = c.optional<InputTransformAnimation>("transformAnimation");
  input.colorAdjustment = c.optional<InputColorAdjustment>("colorAdjustment");
  input.chromaKey = c.optional<InputChromaKey>("chromaKey");
  input.videoEffects = c.optional<InputVideoEffects>("videoEffects");
  input.isCardCollapsed = c.optional<bool>("isCardCollapsed");
  input.overlayPlacement = c.optional<InputOverlayPlacement>("overlayPlacement");
  input.automations = c.read("automations", std::vector<SourceAutomation>{});
  input.isStoppedByOperator = c.optional<bool>("isStoppedByOperator");
  input.isArmedForInputRecording = c.optional<bool>("isArmedForInputRecording");
  input.labelColor = c.lenientOptional<ControlColor>("labelColor");
  return input;
}

void Coding<ShowInput>::encode(Encoder& e, const ShowInput& input) {
  auto c = e.keyed();
  c.put("id", input.id);
  c.put("name", input.name);
  c.put("source", input.source);
  c.put("synchronizationDelay", input.synchronizationDelay);
  c.put("videoConversionOverride", input.videoConversionOverride);
  c.put("audio", input.audio);
  c.put("transform", input.transform);
  c.put("transformAnimation", input.transformAnimation);
  c.put("colorAdjustment", input.colorAdjustment);
  c.put("chromaKey", input.chromaKey);
  c.put("videoEffects", input.videoEffects);
  c.put("isCardCollapsed", input.isCardCollapsed);
  c.put("overlayPlacement", input.overlayPlacement);
  c.put("automations", input.automations);
  c.put("isStoppedByOperator", input.isStoppedByOperator);
  c.put("isArmedForInputRecording", input.isArmedForInputRecording);
  c.put("labelColor", input.labelColor);
}

}  // namespace vorlantic

#include "model/show/show.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "model/sources/composite_input_settings.h"

namespace vorlantic {

// The moves are declared noexcept in the header; every member's own must agree.
template <class... Member>
constexpr bool nothrowMovableShow = ((std::is_nothrow_move_constructible_v<Member> &&
                                      std::is_nothrow_move_assignable_v<Member>)&&...);
static_assert(
    nothrowMovableShow<
        decltype(Show::id), decltype(Show::name), decltype(Show::video), decltype(Show::audio),
        decltype(Show::inputs), decltype(Show::switcher), decltype(Show::workspace),
        decltype(Show::outputs), decltype(Show::replay), decltype(Show::dataSources),
        decltype(Show::controlMappings), decltype(Show::multiview), decltype(Show::autoDirector),
        decltype(Show::animations), decltype(Show::webRemote), decltype(Show::program),
        decltype(Show::syncTool), decltype(Show::framingPresets), decltype(Show::notes),
        decltype(Show::legacyAudioOutput)>);

Show::Show(const Show&) = default;
Show::Show(Show&&) noexcept = default;
Show& Show::operator=(const Show&) = default;
Show& Show::operator=(Show&&) noexcept = default;
Show::~Show() = default;
bool Show::operator==(const Show&) const = default;

Show Show::new_(const Uuid& id) {
  Show show;
  show.id = id;
  show.name = "Untitled Show";
  show.video = VideoSettings{1920,
                             1080,
                             FrameRate{50, 1},
                             ScanMode::progressive,
                             VideoColorSpace::rec709,
                             InputVideoConversionDefaults{}};
  return show;
}

bool Show::removeInputAndCompositeReferences(const Uuid& inputID) {
  const auto named = [&inputID](const ShowInput& input) { return input.id == inputID; };
  if (std::none_of(inputs.begin(), inputs.end(), named)) return false;
  std::erase_if(inputs, named);

  for (ShowInput& input : inputs) {
    if (const auto* composite = input.source.as<CompositeInputSettings>()) {
      CompositeInputSettings kept = *composite;
      std::erase_if(kept.layers,
                    [&inputID](const CompositeLayer& layer) { return layer.inputID == inputID; });
      input.source = kept;
    }
    input.audio.pairing = input.audio.pairing.removing(inputID);
  }
  if (switcher.previewInputID == inputID) switcher.previewInputID.reset();
  if (switcher.programInputID == inputID) switcher.programInputID.reset();
  multiview.forget(inputID);
  if (syncTool) syncTool = syncTool->forgetting(inputID);
  return true;
}

std::optional<Uuid> Show::lentOverlayInputID() const {
  for (const ShowInput& input : inputs) {
    const auto& placement = input.overlayPlacement;
    if (placement && placement->isOnAir && placement->isLent == true) return input.id;
  }
  return std::nullopt;
}

std::optional<Uuid> Show::replayInputID() const {
  for (const ShowInput& input : inputs)
    if (input.source.as<ReplayInputSettings>() != nullptr) return input.id;
  return std::nullopt;
}

bool Show::isReplayOverlayOnAir() const {
  const auto id = replayInputID();
  if (!id) return false;
  for (const ShowInput& input : inputs)
    if (input.id == *id) return input.overlayPlacement && input.overlayPlacement->isOnAir;
  return false;
}

Show Show::foldingLegacyGlobalDelay() const {
  if (!syncTool || syncTool->legacyGlobalExtraDelayMilliseconds == 0) return *this;
  Show folded = *this;
  const std::int64_t extra = syncTool->legacyGlobalExtraDelayMilliseconds;
  const std::set<Uuid> members = syncTool->memberIDs();
  for (ShowInput& input : folded.inputs) {
    if (!members.contains(input.id)) continue;
    std::int64_t& delay = input.synchronizationDelay.milliseconds;
    // A sum beyond 64 bits can only come from a damaged file: saturate so that reading
    // never overflows, and let the whole-show check judge the result.
    if (__builtin_add_overflow(delay, extra, &delay))
      delay = extra > 0 ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
  }
  folded.syncTool->legacyGlobalExtraDelayMilliseconds = 0;
  return folded;
}

Show Coding<Show>::decode(const Decoder& d) {
  const auto c = d.keyed();
  Show show;
  show.id = c.require<Uuid>("id");
  show.name = c.require<std::string>("name");
  show.video = c.require<VideoSettings>("video");
  show.audio = c.read("audio", ShowAudioSettings::default_());
  show.inputs = c.read<std::vector<ShowInput>>("inputs", {});
  show.switcher = c.read("switcher", SwitcherSettings::default_());
  show.workspace = c.read("workspace", ShowWorkspaceSettings::default_());
  show.outputs = c.read("outputs", ShowOutputSettings::default_());
  show.replay = c.read("replay", ShowReplaySettings::default_());
  show.autoDirector = c.read("autoDirector", ShowAutoDirectorSettings::default_());
  show.animations = c.read("animations", ShowAnimationSettings{});
  show.webRemote = c.read("webRemote", ShowWebRemoteSettings::default_());
  show.dataSources = c.read<std::vector<ShowDataSource>>("dataSources", {});
  show.controlMappings = c.read<std::vector<ShowControlMapping>>("controlMappings", {});
  show.multiview = c.read("multiview", ShowMultiview::empty());
  show.program = c.read("program", ShowProgramPicture::none());
  show.syncTool = c.optional<ShowSyncTool>("syncTool");
  show.framingPresets = c.read<std::vector<FramingPreset>>("framingPresets", {});
  show.notes = c.read<std::string>("notes", {});
  show.legacyAudioOutput = c.optional<AudioOutputSettings>("audioOutput");
  return show;
}

void Coding<Show>::encode(Encoder& e, const Show& show) {
  auto c = e.keyed();
  c.put("id", show.id);
  c.put("name", show.name);
  c.put("video", show.video);
  c.put("audio", show.audio);
  c.put("inputs", show.inputs);
  c.put("switcher", show.switcher);
  c.put("workspace", show.workspace);
  c.put("outputs", show.outputs);
  c.put("replay", show.replay);
  c.put("animations", show.animations);
  if (!show.dataSources.empty()) c.put("dataSources", show.dataSources);
  if (!show.controlMappings.empty()) c.put("controlMappings", show.controlMappings);
  if (!show.multiview.windows.empty() || show.multiview.clickAction != MultiviewClickAction::none)
    c.put("multiview", show.multiview);
  if (!show.autoDirector.steps.empty()) c.put("autoDirector", show.autoDirector);
  c.putUnless("webRemote", show.webRemote, ShowWebRemoteSettings::default_());
  if (!show.program.isEmpty()) c.put("program", show.program);
  c.put("syncTool", show.syncTool);
  if (!show.framingPresets.empty()) c.put("framingPresets", show.framingPresets);
  if (!show.notes.empty()) c.put("notes", show.notes);
  // "audioOutput" survives a read but never a save.
}

namespace {

// The stored effects of a strip, found as the strip lookup finds it.
template <class S>
auto* builtInEffectsOf(S& show, const VST3EffectChainTarget& target) {
  using Effects =
      std::conditional_t<std::is_const_v<S>, const AudioBuiltInEffects, AudioBuiltInEffects>;
  Effects* found = nullptr;
  if (const auto* mix = target.asMix()) {
    for (auto& entry : show.audio.mixEffectChains)
      if (entry.mix == mix->mix) return &entry.builtInEffects;
    return found;
  }
  const std::optional<InputStrip> match = strip(show.inputs, target.asSource()->id);
  if (!match) return found;
  auto& input = show.inputs[static_cast<std::size_t>(match->input - show.inputs.data())];
  if (match->side == InputAudioSplitChannel::first) return &input.audio.builtInEffects;
  return &input.audio.split->builtInEffects;
}

}  // namespace

std::optional<AudioBuiltInEffects> Show::builtInEffects(const VST3EffectChainTarget& target) const {
  if (const AudioBuiltInEffects* effects = builtInEffectsOf(*this, target)) return *effects;
  return std::nullopt;
}

void Show::setBuiltInEffects(const AudioBuiltInEffects& effects,
                             const VST3EffectChainTarget& target) {
  if (AudioBuiltInEffects* stored = builtInEffectsOf(*this, target)) *stored = effects.clamped();
}

}  // namespace vorlantic

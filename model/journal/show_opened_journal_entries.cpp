#include "model/journal/show_opened_journal_entries.h"

#include "model/file/show_open_report.h"
#include "model/input/composite_layer_targets.h"
#include "model/journal/builtin_audio_effects_journal_entries.h"
#include "model/journal/control_mapping_journal_entries.h"
#include "model/journal/framing_preset_journal_entries.h"
#include "model/journal/input_list_journal_entries.h"
#include "model/journal/meeting_output_journal_entries.h"
#include "model/journal/multiview_journal_entries.h"
#include "model/journal/output_journal_entries.h"
#include "model/journal/program_picture_journal_entries.h"
#include "model/journal/sync_tool_journal_entries.h"
#include "model/journal/vst3_effect_journal_entries.h"
#include "model/show/show.h"

namespace vorlantic::ShowOpenedJournalEntries {

namespace {

using journal_text::decimal;
using journal_text::joined;
namespace Texts = InputListJournalEntries;

bool recordsAsInput(const InputSourceSettings& source) {
  return source.as<BlackmagicInputSettings>() || source.as<AudioDeviceInputSettings>() ||
         source.as<NDIInputSettings>() || source.as<NetworkInputSettings>() ||
         source.as<UVCInputSettings>() || source.as<WindowCaptureSettings>();
}

// The kinds whose noise reduction runs on the temporal filter.
bool filtersNoise(const InputSourceSettings& source) {
  return source.as<BlackmagicInputSettings>() || source.as<MediaFileInputSettings>() ||
         source.as<NDIInputSettings>() || source.as<NetworkInputSettings>() ||
         source.as<UVCInputSettings>() || source.as<WindowCaptureSettings>();
}

bool hasEffectiveSplit(const InputAudioSettings& audio) {
  return audio.split && audio.split->isEnabled &&
         audio.channelSelection.mode == InputAudioChannelSelection::Mode::stereo &&
         audio.pairing.includesOwn;
}

std::string layerInputName(const CompositeLayer& layer, const std::vector<ShowInput>& inputs) {
  for (const ShowInput& input : inputs)
    if (input.id == layer.inputID) return input.name;
  return "a missing input";
}

std::string layerTargetName(const CompositeLayer& layer, const ShowInput& composite,
                            const std::vector<CompositeLayerTarget>& targets) {
  for (const CompositeLayerTarget& target : targets) {
    if (target.compositeID != composite.id || target.layer.id != layer.id) continue;
    const std::string prefix = composite.name + " \u00B7 ";
    return target.name.starts_with(prefix) ? target.name.substr(prefix.size()) : target.name;
  }
  return "a missing layer";
}

void compositeParts(std::string& line, const ShowInput& composite,
                    const CompositeInputSettings& settings, const std::vector<ShowInput>& inputs) {
  for (const CompositeLayer& layer : settings.layers) {
    const auto shape = layer.transform ? layer.transform->visibleShape() : std::nullopt;
    if (shape) line += ", layer " + layerInputName(layer, inputs) + " " + Texts::shapeText(*shape);
  }
  bool anyHidden = false;
  for (const CompositeLayer& layer : settings.layers) anyHidden = anyHidden || !layer.isVisible;
  if (!anyHidden) return;
  const auto targets = compositeLayerTargets(inputs);
  for (const CompositeLayer& layer : settings.layers)
    if (!layer.isVisible)
      line += ", layer " + layerTargetName(layer, composite, targets) + " hidden";
}

}  // namespace

std::string configuredInputLine(const ShowInput& input, const std::vector<ShowInput>& inputs,
                                bool noiseReductionAvailable) {
  std::string line = "Configured input: " + input.name + " [" +
                     std::string(input.source.operatorTypeLabel()) + "]";
  if (input.isArmedForInputRecording.value_or(false) && recordsAsInput(input.source))
    line += ", armed for input recording";
  if (input.colorAdjustment && input.colorAdjustment->look)
    line += ", " + Texts::lookText(*input.colorAdjustment->look);
  if (input.chromaKey && input.chromaKey->isEnabled) line += ", chroma key on";
  if (!input.automations.empty()) {
    std::int64_t on = 0;
    for (const SourceAutomation& rule : input.automations) on += rule.isEnabled ? 1 : 0;
    line += ", rules: " + decimal(on) + " on, " +
            decimal(static_cast<std::int64_t>(input.automations.size()) - on) + " off";
  }
  if (input.videoEffects) {
    const auto kinds = input.videoEffects->onKinds();
    if (!kinds.empty()) {
      std::vector<std::string> labels;
      bool noiseReduction = false;
      for (InputVideoEffects::Kind kind : kinds) {
        labels.emplace_back(Texts::videoEffectText(kind));
        noiseReduction = noiseReduction || kind == InputVideoEffects::Kind::noiseReduction;
      }
      line += ", Video FX: " + joined(labels, ", ");
      if (noiseReduction && filtersNoise(input.source) && !noiseReductionAvailable)
        line += " (noise reduction not available on this computer)";
    }
  }
  if (input.labelColor) line += ", label colour " + std::string(rawValue(*input.labelColor));
  if (input.transform)
    if (const auto shape = input.transform->visibleShape()) line += ", " + Texts::shapeText(*shape);
  if (const auto* composite = input.source.as<CompositeInputSettings>())
    compositeParts(line, input, *composite, inputs);
  if (const auto* statistics = input.source.as<StatisticsInputSettings>())
    line += ", " + Texts::statisticsText(*statistics);
  if (const auto* overlay = input.source.as<LocalHTMLOverlaySettings>())
    if (!overlay->parameterFonts.empty())
      line += ", " + Texts::overlayFontText(overlay->parameterFonts);
  if (const auto* window = input.source.as<WindowCaptureSettings>())
    line += ", " + Texts::windowText(*window);
  if (const auto* network = input.source.as<NetworkInputSettings>()) {
    if (network->direction == NetworkInputDirection::internet && network->relay)
      line += ", " + Texts::relayText(*network->relay);
    if (network->latencyMilliseconds)
      line += ", latency " + decimal(*network->latencyMilliseconds) + " ms";
    // The key is a secret of the phone's link: only that there is one is written.
    if (network->tallyKey) line += ", tally key for Vorlantic Cam";
  }
  return line;
}

std::vector<JournalEntry> make(const Show& show, const std::vector<ShowInput>& inputs,
                               const std::optional<std::string>& ndiDiscovery,
                               bool noiseReductionAvailable) {
  std::vector<JournalEntry> lines;
  auto notice = [&](std::string text) { lines.push_back({JournalLevel::notice, std::move(text)}); };
  auto info = [&](std::string text) { lines.push_back({JournalLevel::info, std::move(text)}); };
  auto infoIf = [&](std::optional<std::string> text) {
    if (text) info(std::move(*text));
  };

  notice("Show opened: " + show.name + " \u2014 " +
         decimal(static_cast<std::int64_t>(inputs.size())) + " input(s) configured");
  const ShowWebRemoteSettings& remote = show.webRemote;
  if (remote.isEnabled) {
    if (const auto problem = remote.problem()) {
      notice("Web remote on but not listening: " + *problem);
    } else {
      notice("Web remote on, port " +
             decimal(remote.port.value_or(ShowWebRemoteSettings::defaultPort)));
    }
  }
  if (remote.isInternetEnabled)
    notice(remote.password.empty()
               ? "Web remote over the internet on but not reachable: Set a password to let "
                 "remotes connect."
               : "Web remote over the internet on");
  const auto muted = show.audio.mixMutes.muted();
  if (!muted.empty()) {
    std::vector<std::string> labels;
    for (AudioMix mix : muted) labels.emplace_back(label(mix));
    notice("Muted: " + joined(labels, ", "));
  }
  if (show.audio.declaredBuses()) info(BusJournalEntries::line(show.audio));

  std::vector<std::string> splits;
  std::vector<std::string> balances;
  for (const ShowInput& input : inputs) {
    if (hasEffectiveSplit(input.audio)) splits.push_back(input.name);
    if (input.audio.balance != 0)
      balances.push_back(input.name + " " + InputAudioSettings::balanceText(input.audio.balance));
  }
  if (!splits.empty()) info("Audio split: " + joined(splits, ", "));
  if (!balances.empty()) info("Balance: " + joined(balances, ", "));
  for (std::string& line : BuiltInAudioEffectsJournalEntries::snapshotLines(show))
    info(std::move(line));
  for (std::string& line : VST3EffectJournalEntries::snapshotLines(show)) info(std::move(line));
  if (show.audio.muteFadeMilliseconds != 100)
    info("Mute fade: " + decimal(show.audio.muteFadeMilliseconds) + " ms");
  infoIf(ControlMappingJournalEntries::snapshotLine(show.controlMappings));
  if (!show.framingPresets.empty())
    info("Framing presets: " + FramingPresetJournalEntries::list(show.framingPresets));
  infoIf(ShowNotesJournalEntries::snapshotLine(show.notes));
  const ShowOutputSettings& outputs = show.outputs;
  if (outputs.recording.leavesOutOverlays.value_or(false)) info("Recording: without overlays");
  if (outputs.recording.folderPath)
    info(RecordingSettingsJournalEntries::folderLine("Recording", outputs.recording.folderPath));
  if (outputs.inputRecording.folderPath)
    info(RecordingSettingsJournalEntries::folderLine("Input recording",
                                                     outputs.inputRecording.folderPath));
  infoIf(MultiviewJournalEntries::snapshotLine(show.multiview));
  infoIf(ProgramPictureJournalEntries::snapshotLine(show.program));
  infoIf(SyncToolJournalEntries::snapshotLine(show.syncTool, show.inputs));
  infoIf(ShowOutputSettings::savedOnLine(outputs));
  infoIf(MeetingOutputJournalEntries::snapshotLine(outputs.meeting, inputs));
  infoIf(PlenavoOutputSettings::snapshotLine(outputs.stream.plenavoOutputs));
  infoIf(NDIOutputJournalEntries::snapshotLine(outputs.ndi));
  if (ndiDiscovery) info(*ndiDiscovery);
  for (const ShowInput& input : inputs)
    info(configuredInputLine(input, inputs, noiseReductionAvailable));
  return lines;
}

}  // namespace vorlantic::ShowOpenedJournalEntries

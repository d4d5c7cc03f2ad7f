#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_output_settings.h"
#include "model/audio/show_audio_settings.h"
#include "model/audio/vst3_effect_chain_target.h"
#include "model/coding/coding.h"
#include "model/control/show_control_mapping.h"
#include "model/control/show_web_remote_settings.h"
#include "model/data/show_data_source.h"
#include "model/input/show_input.h"
#include "model/input/show_input_targets.h"
#include "model/multiview/show_multiview.h"
#include "model/outputs/replay_settings.h"
#include "model/outputs/show_output_settings.h"
#include "model/picture/framing_preset.h"
#include "model/picture/program_picture.h"
#include "model/show/show_animation_settings.h"
#include "model/show/show_sync_tool.h"
#include "model/show/video_settings.h"
#include "model/switcher/show_auto_director_settings.h"
#include "model/switcher/switcher_settings.h"
#include "model/workspace/show_workspace_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

namespace ShowInputTypeChange {
struct Plan;
}

// The whole show document as one value.
struct Show {
  Uuid id;
  std::string name;
  VideoSettings video;
  ShowAudioSettings audio = ShowAudioSettings::default_();
  std::vector<ShowInput> inputs;  // the order decides which fault validation reports first
  SwitcherSettings switcher = SwitcherSettings::default_();
  ShowWorkspaceSettings workspace = ShowWorkspaceSettings::default_();
  ShowOutputSettings outputs = ShowOutputSettings::default_();
  ShowReplaySettings replay = ShowReplaySettings::default_();
  std::vector<ShowDataSource> dataSources;
  std::vector<ShowControlMapping> controlMappings;
  ShowMultiview multiview = ShowMultiview::empty();
  ShowAutoDirectorSettings autoDirector = ShowAutoDirectorSettings::default_();
  ShowAnimationSettings animations;
  ShowWebRemoteSettings webRemote = ShowWebRemoteSettings::default_();
  ShowProgramPicture program = ShowProgramPicture::none();
  std::optional<ShowSyncTool> syncTool;
  std::vector<FramingPreset> framingPresets;
  std::string notes;
  // Kept by older files inside the show; decoded and compared, never written.
  std::optional<AudioOutputSettings> legacyAudioOutput;

  Show() = default;
  // Out of line, with ==: copying, moving, destroying and comparing every record the
  // value holds is too costly to compile in each file that includes this header.
  Show(const Show&);
  Show(Show&&) noexcept;
  Show& operator=(const Show&);
  Show& operator=(Show&&) noexcept;
  ~Show();

  bool operator==(const Show&) const;

  // A new show with the settings of a new document.
  static Show new_(const Uuid& id);

  // Removes the input and every layer, pairing, switcher selection, multiview window
  // and sync-tool membership that names it; false (and nothing changed) when the show
  // has no such input.
  bool removeInputAndCompositeReferences(const Uuid& inputID);

  // Every input under its own id and every strip copy (stripTargets) under its strip id;
  // where an id repeats, the input, or else the earlier copy, wins.
  std::map<Uuid, ShowInput> targetsByID() const;
  // The input with that id as a whole, or the strip of an input whose split is active;
  // the strips of a split that is switched off are no sound target.
  std::optional<SoundTarget> soundTarget(const Uuid& id) const;

  // The first input, in list order, whose overlay placement is on air and lent.
  std::optional<Uuid> lentOverlayInputID() const;
  // The first input, in list order, of the replay kind: the one every replay action uses.
  std::optional<Uuid> replayInputID() const;
  // Whether that input's overlay placement is on air.
  bool isReplayOverlayOnAir() const;

  // The show with the sync tool's old show-wide extra delay moved into its members'
  // synchronization delays.
  Show foldingLegacyGlobalDelay() const;

  // How many actions recall the framing preset: every step of every control mapping and
  // every action of every input's rules, enabled or not.
  std::int64_t framingPresetUses(const Uuid& presetID) const;
  // The built-in effects of a strip: an input's own (named by its id or its split's
  // first strip id), a split's second strip (whether or not the split is on), or the
  // first entry of the mix; none when nothing matches.
  std::optional<AudioBuiltInEffects> builtInEffects(const VST3EffectChainTarget& target) const;
  // Stores the effects, clamped, where builtInEffects reads them; a target that matches
  // nothing (a mix without an entry included) leaves the show as it was.
  void setBuiltInEffects(const AudioBuiltInEffects& effects, const VST3EffectChainTarget& target);

  // Throws the first ShowValidationError of the show.
  void validate() const;

  // Writes a confirmed kind change: the input is replaced in place and taken out of the
  // stored Preview or Program as the plan says. Nothing happens when the show no longer
  // has the input.
  void applyTypeChange(const ShowInputTypeChange::Plan& plan);
};

VORLANTIC_CODABLE(Show);

}  // namespace vorlantic

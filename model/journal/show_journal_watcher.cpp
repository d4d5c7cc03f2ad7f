#include "model/journal/show_journal_watcher.h"

#include "model/document/show_document.h"
#include "model/journal/builtin_audio_effects_journal_entries.h"
#include "model/journal/framing_preset_journal_entries.h"
#include "model/journal/meeting_output_journal_entries.h"
#include "model/journal/multiview_journal_entries.h"
#include "model/journal/program_picture_journal_entries.h"
#include "model/journal/show_journal.h"
#include "model/journal/vst3_effect_journal_entries.h"
#include "model/show/show.h"

namespace vorlantic {

// The sections of the show last seen.
struct ShowJournalWatcher::Seen {
  std::vector<BuiltInAudioEffectsJournalEntries::Strip> strips;
  std::vector<VST3EffectJournalEntries::Chain> chains;
  std::vector<FramingPreset> framingPresets;
  MeetingOutputSettings meeting;
  std::vector<ShowInput> inputs;
  AudioSampleRate sampleRate{48000};
  ShowMultiview multiview;
  ShowProgramPicture program;
  std::optional<std::string> lookPath;

  explicit Seen(const Show& show)
      : strips(BuiltInAudioEffectsJournalEntries::strips(show)),
        chains(VST3EffectJournalEntries::chains(show)),
        framingPresets(show.framingPresets),
        meeting(show.outputs.meeting),
        inputs(show.inputs),
        sampleRate(show.audio.sampleRate),
        multiview(show.multiview),
        program(show.program),
        lookPath(ProgramPictureJournalEntries::lookPath(show.program)) {}
};

ShowJournalWatcher::ShowJournalWatcher(std::shared_ptr<ShowDocument> document, ShowJournal& journal,
                                       TaskQueue& queue, Callbacks callbacks)
    : document_(std::move(document)),
      journal_(journal),
      callbacks_(std::move(callbacks)),
      seen_(std::make_unique<Seen>(document_->show())) {
  if (callbacks_.keepLook) callbacks_.keepLook(seen_->lookPath);
  if (callbacks_.pushMeetingOutputs) callbacks_.pushMeetingOutputs(seen_->meeting, seen_->inputs);
  subscription_ = document_->showChanges().subscribe(queue, [this] { observe(document_->show()); });
}

ShowJournalWatcher::~ShowJournalWatcher() = default;

void ShowJournalWatcher::observe(const Show& show) {
  Seen& seen = *seen_;
  auto write = [this](std::vector<std::string> lines) {
    for (std::string& line : lines) journal_.enqueue(JournalLevel::info, std::move(line));
  };

  auto strips = BuiltInAudioEffectsJournalEntries::strips(show);
  if (strips != seen.strips) {
    write(BuiltInAudioEffectsJournalEntries::changes(seen.strips, strips));
    seen.strips = std::move(strips);
  }

  auto chains = VST3EffectJournalEntries::chains(show);
  if (chains != seen.chains) {
    write(VST3EffectJournalEntries::changes(seen.chains, chains));
    seen.chains = std::move(chains);
  }

  if (show.framingPresets != seen.framingPresets) {
    write(FramingPresetJournalEntries::changes(seen.framingPresets, show.framingPresets));
    seen.framingPresets = show.framingPresets;
  }

  const bool meetingChanged = !(show.outputs.meeting == seen.meeting);
  const bool inputsChanged = show.inputs != seen.inputs;
  const bool rateChanged = !(show.audio.sampleRate == seen.sampleRate);
  if (meetingChanged || inputsChanged || rateChanged) {
    if (callbacks_.pushMeetingOutputs)
      callbacks_.pushMeetingOutputs(show.outputs.meeting, show.inputs);
    if (meetingChanged)
      write(MeetingOutputJournalEntries::changes(seen.meeting, show.outputs.meeting, show.inputs));
    seen.meeting = show.outputs.meeting;
    if (inputsChanged) seen.inputs = show.inputs;
    seen.sampleRate = show.audio.sampleRate;
  }

  if (!(show.multiview == seen.multiview)) {
    write(MultiviewJournalEntries::changes(seen.multiview, show.multiview, show.inputs));
    seen.multiview = show.multiview;
  }

  if (!(show.program == seen.program)) {
    if (callbacks_.programDidChange) callbacks_.programDidChange();
    write(ProgramPictureJournalEntries::changes(seen.program, show.program));
    seen.program = show.program;
    auto lookPath = ProgramPictureJournalEntries::lookPath(show.program);
    if (lookPath != seen.lookPath) {
      seen.lookPath = std::move(lookPath);
      if (callbacks_.keepLook) callbacks_.keepLook(seen.lookPath);
    }
  }
}

}  // namespace vorlantic

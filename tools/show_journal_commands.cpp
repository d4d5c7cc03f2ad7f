#include "tools/show_journal_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/journal/builtin_audio_effects_journal_entries.h"
#include "model/journal/control_mapping_journal_entries.h"
#include "model/journal/framing_preset_journal_entries.h"
#include "model/journal/input_list_journal_entries.h"
#include "model/journal/journal_file_store.h"
#include "model/journal/media_panel_journal_entry.h"
#include "model/journal/meeting_output_journal_entries.h"
#include "model/journal/multiview_journal_entries.h"
#include "model/journal/output_journal_entries.h"
#include "model/journal/program_picture_journal_entries.h"
#include "model/journal/show_opened_journal_entries.h"
#include "model/journal/vst3_effect_journal_entries.h"
#include "model/show/show.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

std::string rendered(const std::vector<JournalEntry>& lines) {
  std::string text;
  for (const JournalEntry& line : lines) text += journalFileEntry(line.level, line.text) + "\n";
  return text;
}

void addInfo(std::vector<JournalEntry>& lines, std::vector<std::string> texts) {
  for (std::string& text : texts) lines.push_back({JournalLevel::info, std::move(text)});
}

void addInfo(std::vector<JournalEntry>& lines, std::optional<std::string> text) {
  if (text) lines.push_back({JournalLevel::info, std::move(*text)});
}

// What the show editor and the show window journal for the step from `from` to `to`.
std::vector<JournalEntry> changeLines(const Show& from, const Show& to) {
  std::vector<JournalEntry> lines = InputListJournalEntries::changes(from.inputs, to.inputs);
  for (JournalEntry& line :
       ControlMappingJournalEntries::changes(from.controlMappings, to.controlMappings, to.inputs))
    lines.push_back(std::move(line));
  addInfo(lines, BuiltInAudioEffectsJournalEntries::changes(
                     BuiltInAudioEffectsJournalEntries::strips(from),
                     BuiltInAudioEffectsJournalEntries::strips(to)));
  addInfo(lines, VST3EffectJournalEntries::changes(VST3EffectJournalEntries::chains(from),
                                                   VST3EffectJournalEntries::chains(to)));
  addInfo(lines, FramingPresetJournalEntries::changes(from.framingPresets, to.framingPresets));
  for (const ShowInput& input : to.inputs)
    for (const ShowInput& old : from.inputs)
      if (old.id == input.id) {
        addInfo(lines, MediaPanelJournalEntry::change(input.name, old.source, input.source));
        break;
      }
  addInfo(lines, MeetingOutputJournalEntries::changes(from.outputs.meeting, to.outputs.meeting,
                                                      to.inputs));
  addInfo(lines, MultiviewJournalEntries::changes(from.multiview, to.multiview, to.inputs));
  addInfo(lines, ProgramPictureJournalEntries::changes(from.program, to.program));
  if (from.audio.buses != to.audio.buses)
    lines.push_back({JournalLevel::notice, BusJournalEntries::line(to.audio)});
  addInfo(lines, NDIOutputJournalEntries::change(from.outputs.ndi, to.outputs.ndi));
  const auto folderChange = [&](const char* subject, const std::optional<std::string>& before,
                                const std::optional<std::string>& after) {
    if (before != after)
      addInfo(lines, RecordingSettingsJournalEntries::folderLine(subject, after) +
                         " from the next recording");
  };
  folderChange("Recording", from.outputs.recording.folderPath, to.outputs.recording.folderPath);
  folderChange("Input recording", from.outputs.inputRecording.folderPath,
               to.outputs.inputRecording.folderPath);
  addInfo(lines,
          RecordingSettingsJournalEntries::change(from.outputs.recording, to.outputs.recording));
  return lines;
}

}  // namespace

int journalCommand(const Arguments& args) {
  const CommandWords command{"vorlantic show journal", "Usage: vorlantic show journal SHOW\n", {}};
  std::string file;
  CLI::App app;
  CLI::Option* given = app.add_option("SHOW", file);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which show file?");
  std::string output;
  try {
    const Show show = openedShow(file);
    output = rendered(ShowOpenedJournalEntries::make(show, show.inputs, std::nullopt));
  } catch (const std::exception& error) {
    print(stderr, error.what());
    return 1;
  }
  print(stdout, output);
  return 0;
}

int changesCommand(const Arguments& args) {
  const CommandWords command{
      "vorlantic show changes", "Usage: vorlantic show changes OLD NEW\n", {}};
  std::string oldFile;
  std::string newFile;
  CLI::App app;
  CLI::Option* oldGiven = app.add_option("OLD", oldFile);
  CLI::Option* newGiven = app.add_option("NEW", newFile);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*oldGiven || !*newGiven) return usageError(command, "two show files are compared.");
  std::string output;
  try {
    const Show from = openedShow(oldFile);
    const Show to = openedShow(newFile);
    output = rendered(changeLines(from, to));
  } catch (const std::exception& error) {
    print(stderr, error.what());
    return 1;
  }
  print(stdout, output);
  return 0;
}

}  // namespace vorlantic::tools

#include "model/journal/program_picture_journal_entries.h"

#include "model/journal/input_list_journal_entries.h"
#include "model/journal/journal_text.h"
#include "model/picture/program_picture.h"

namespace vorlantic::ProgramPictureJournalEntries {

namespace {

bool isOn(const std::optional<InputVideoEffects>& effects, InputVideoEffects::Kind kind) {
  if (!effects) return false;
  for (InputVideoEffects::Kind on : effects->onKinds())
    if (on == kind) return true;
  return false;
}

const InputColorLook* lookOf(const ShowProgramPicture& program) {
  if (!program.colorAdjustment || !program.colorAdjustment->look) return nullptr;
  return &*program.colorAdjustment->look;
}

}  // namespace

std::optional<std::string> lookPath(const ShowProgramPicture& program) {
  const InputColorLook* look = lookOf(program);
  if (!look) return std::nullopt;
  return look->filePath;
}

std::optional<std::string> snapshotLine(const ShowProgramPicture& program) {
  std::vector<std::string> parts;
  if (program.colorAdjustment) {
    if (!program.colorAdjustment->isCorrectionNeutral()) parts.emplace_back("colour adjusted");
    if (program.colorAdjustment->look)
      parts.push_back(InputListJournalEntries::lookText(*program.colorAdjustment->look));
  }
  if (program.videoEffects) {
    std::vector<std::string> kinds;
    for (InputVideoEffects::Kind kind : program.videoEffects->onKinds())
      kinds.emplace_back(InputListJournalEntries::videoEffectText(kind));
    if (!kinds.empty()) parts.push_back("Video FX: " + journal_text::joined(kinds, ", "));
  }
  if (parts.empty()) return std::nullopt;
  return "Program picture: " + journal_text::joined(parts, ", ");
}

std::vector<std::string> changes(const ShowProgramPicture& from, const ShowProgramPicture& to) {
  std::vector<std::string> lines;
  if (from == to) return lines;
  const InputColorLook* oldLook = lookOf(from);
  const InputColorLook* newLook = lookOf(to);
  if (newLook && (!oldLook || oldLook->filePath != newLook->filePath))
    lines.push_back("Program: " + InputListJournalEntries::lookText(*newLook));
  else if (oldLook && !newLook)
    lines.emplace_back("Program: LUT removed");
  for (InputVideoEffects::Kind kind : InputVideoEffects::allKinds) {
    const bool on = isOn(to.videoEffects, kind);
    if (isOn(from.videoEffects, kind) != on)
      lines.push_back("Program: " + std::string(InputListJournalEntries::videoEffectText(kind)) +
                      (on ? " on" : " off"));
  }
  const bool oldAdjusted = from.colorAdjustment && !from.colorAdjustment->isCorrectionNeutral();
  const bool newNeutral = !to.colorAdjustment || to.colorAdjustment->isCorrectionNeutral();
  if (oldAdjusted && newNeutral) lines.emplace_back("Program: colour reset");
  if (!oldAdjusted && !newNeutral) lines.emplace_back("Program: colour adjusted");
  return lines;
}

}  // namespace vorlantic::ProgramPictureJournalEntries

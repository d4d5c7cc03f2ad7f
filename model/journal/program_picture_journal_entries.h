#pragma once

// The journal's lines about the Program picture: its look, its colour adjustment and its
// video effects.

#include <optional>
#include <string>
#include <vector>

namespace vorlantic {

struct ShowProgramPicture;

namespace ProgramPictureJournalEntries {

// "Program picture: colour adjusted, LUT “Film.cube” at 80%, Video FX: Vignette".
std::optional<std::string> snapshotLine(const ShowProgramPicture& program);
// The look line, the effect lines, then the colour line.
std::vector<std::string> changes(const ShowProgramPicture& from, const ShowProgramPicture& to);

// The look file of the Program picture; none without an adjustment or a look.
std::optional<std::string> lookPath(const ShowProgramPicture& program);

}  // namespace ProgramPictureJournalEntries

}  // namespace vorlantic

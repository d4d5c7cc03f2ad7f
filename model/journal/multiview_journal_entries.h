#pragma once

// The journal's lines about the show's multiview: its layout, what each window shows and
// what a click on a window does.

#include <optional>
#include <string>
#include <vector>

namespace vorlantic {

struct ShowInput;
struct ShowMultiview;
struct MultiviewSource;

namespace MultiviewJournalEntries {

// "nothing", "Program", "Preview", the input's name in double quotes, or "a removed input".
std::string name(const std::optional<MultiviewSource>& of, const std::vector<ShowInput>& inputs);
std::optional<std::string> snapshotLine(const ShowMultiview& multiview);
std::vector<std::string> changes(const ShowMultiview& from, const ShowMultiview& to,
                                 const std::vector<ShowInput>& inputs);

}  // namespace MultiviewJournalEntries

}  // namespace vorlantic

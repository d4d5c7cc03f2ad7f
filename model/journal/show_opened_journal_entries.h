#pragma once

// The block the journal gets when a show comes to life: what was opened, how remotes
// reach it, its sound, controls, recording and outputs, and one line per input.

#include <optional>
#include <string>
#include <vector>

#include "model/journal/journal_text.h"

namespace vorlantic {

struct Show;
struct ShowInput;

namespace ShowOpenedJournalEntries {

// Never empty: the first line names the show. `inputs` are the inputs the live engine
// starts with; `noiseReductionAvailable` says whether this machine runs the temporal
// noise filter.
std::vector<JournalEntry> make(const Show& show, const std::vector<ShowInput>& inputs,
                               const std::optional<std::string>& ndiDiscovery,
                               bool noiseReductionAvailable = true);

// The "Configured input: …" line of one input.
std::string configuredInputLine(const ShowInput& input, const std::vector<ShowInput>& inputs,
                                bool noiseReductionAvailable = true);

}  // namespace ShowOpenedJournalEntries

}  // namespace vorlantic

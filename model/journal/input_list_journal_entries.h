#pragma once

// The journal's words for a show's inputs: the phrases of single settings (a look, a
// frame shape, a rule, a window capture, a relay) and the lines of every change between
// two input lists.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/journal/journal_text.h"
#include "model/picture/input_video_effects.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;
struct SourceAutomation;
struct InputColorLook;
struct InputFrameShape;
struct StatisticsInputSettings;
struct WindowCaptureSettings;
struct NetworkRelaySettings;
struct OverlayTextFont;

namespace InputListJournalEntries {

using NameLookup = std::function<std::optional<std::string>(const Uuid&)>;

// "Input type changed: Cam [CAMERA] → [NDI]", with "; dropped " and what the change
// loses.
std::string typeChangeText(const ShowInput& of, const ShowInput& from, const NameLookup& name);
// "\"Intro\", when this source reaches Program: Cut".
std::string ruleText(const SourceAutomation& rule);
// "LUT “Film.cube” at 80%".
std::string lookText(const InputColorLook& look);
// "corners 13%, border 1.5% of the height #FF0000"; for a visible shape.
std::string shapeText(const InputFrameShape& shape);
// "showing stream destinations, disk space".
std::string statisticsText(const StatisticsInputSettings& settings);
// "a window of Firefox, sound on, pointer shown".
std::string windowText(const WindowCaptureSettings& settings);
// "over the internet, Helsinki, no address yet"; never a secret of the address.
std::string relayText(const NetworkRelaySettings& relay);
// "text fonts: body Inter, title Inter (Inter-Bold)".
std::string overlayFontText(const std::map<std::string, OverlayTextFont>& fonts);

// "Black & white", "Noise reduction", "Blur", "Sharpen", "Vignette".
std::string_view videoEffectText(InputVideoEffects::Kind kind);

// The visible frame shape of a layer's or input's placement rule, applied to a shape.
bool isVisible(const InputFrameShape& shape);

// Removed inputs first, then the inputs of the new list in its order.
std::vector<JournalEntry> changes(const std::vector<ShowInput>& from,
                                  const std::vector<ShowInput>& to);
std::vector<JournalEntry> ruleChanges(const ShowInput& of,
                                      const std::vector<SourceAutomation>& from);
std::vector<JournalEntry> overlayFontChanges(const std::string& of,
                                             const std::map<std::string, OverlayTextFont>& from,
                                             const std::map<std::string, OverlayTextFont>& to);

}  // namespace InputListJournalEntries

}  // namespace vorlantic

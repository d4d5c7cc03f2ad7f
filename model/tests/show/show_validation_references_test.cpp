// References between inputs, and Preview and Program.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/show/show_validation_fixtures.h"

namespace vorlantic {
namespace show_validation_references_test {
namespace {

using namespace validation_fixtures;

TEST(ShowValidation, CompositeReferencesAndCycles) {
  using Inputs = std::vector<ShowInput>;
  // The show's inputs.
  const std::vector<ValueRow<Inputs>> rows = {
      {"a composite of a camera", Inputs{camera(1), composite(2, {1})}, std::nullopt},
      {"an unknown layer before the cycle", Inputs{composite(1, {1, 9})},
       E::unknownCompositeLayerInput(id(1), id(9))},
      {"an overlay as a layer", Inputs{overlay(1), composite(2, {1})},
       E::overlayInputInComposite(id(2), id(1))},
      {"A and B holding each other, A first", Inputs{composite(1, {2}), composite(2, {1})},
       E::compositeCycle(id(1))},
      {"A and B holding each other, B first", Inputs{composite(2, {1}), composite(1, {2})},
       E::compositeCycle(id(2))},
      {"a composite holding itself", Inputs{camera(3), composite(1, {3, 1})},
       E::compositeCycle(id(1))},
      {"A and C both holding B",
       Inputs{composite(1, {2}), camera(4), composite(2, {4}), composite(3, {2})}, std::nullopt},
      {"the loop is reported where it closes",
       Inputs{composite(1, {2}), composite(2, {3}), composite(3, {2})}, E::compositeCycle(id(2))},
      {"a duplicate id is never a reference fault", Inputs{camera(1), composite(2, {1}), camera(1)},
       E::duplicateInputID(id(1))},
  };
  expectValueRows<Inputs>(rows, newShow(),
                          [](Show& s, const Inputs& inputs) { s.inputs = inputs; });
}

TEST(ShowValidation, AudioPairingsAndCycles) {
  const auto paired = [](ShowInput input, std::vector<int> others, bool own = true) {
    input.audio.pairing.includesOwn = own;
    for (int other : others) input.audio.pairing.otherInputIDs.push_back(id(other));
    return input;
  };
  using Inputs = std::vector<ShowInput>;
  // The show's inputs.
  const std::vector<ValueRow<Inputs>> rows = {
      {"a camera with a microphone's sound", Inputs{paired(camera(1), {2}), microphone(2)},
       std::nullopt},
      {"paired with itself", Inputs{paired(camera(1), {1})}, E::invalidAudioPairing(id(1))},
      {"one input twice", Inputs{paired(camera(1), {2, 2}), microphone(2)},
       E::invalidAudioPairing(id(1))},
      {"an unknown input", Inputs{paired(camera(1), {9})},
       E::unknownAudioPairingInput(id(1), id(9))},
      {"the first input's fault first", Inputs{paired(camera(1), {9}), paired(camera(2), {2})},
       E::unknownAudioPairingInput(id(1), id(9))},
      {"a composite's sound", Inputs{camera(1), paired(composite(2, {1}), {1})},
       E::audioPairingUnsupportedForComposite(id(2))},
      {"a composite with its own sound", Inputs{camera(1), composite(2, {1})}, std::nullopt},
      {"a composite without its own sound", Inputs{camera(1), paired(composite(2, {1}), {}, false)},
       E::audioPairingUnsupportedForComposite(id(2))},
      {"paired with a composite", Inputs{camera(1), composite(2, {1}), paired(camera(3), {2})},
       E::audioPairingTargetIsComposite(id(3), id(2))},
      {"X and Y paired with each other, X first",
       Inputs{paired(camera(1), {2}), paired(camera(2), {1})}, E::audioPairingCycle(id(1))},
      {"X and Y paired with each other, Y first",
       Inputs{paired(camera(2), {1}), paired(camera(1), {2})}, E::audioPairingCycle(id(2))},
      {"the loop is reported where it closes",
       Inputs{paired(camera(1), {2}), paired(camera(2), {3}), paired(camera(3), {2})},
       E::audioPairingCycle(id(2))},
      {"two inputs sharing one sound",
       Inputs{paired(camera(1), {3}), paired(camera(2), {3}), microphone(3)}, std::nullopt},
  };
  expectValueRows<Inputs>(rows, newShow(),
                          [](Show& s, const Inputs& inputs) { s.inputs = inputs; });
}

TEST(ShowValidation, PreviewAndProgram) {
  const std::vector<Row> rows = {
      {"a camera on both",
       [](Show& s) {
         s.switcher.previewInputID = id(1);
         s.switcher.programInputID = id(1);
       },
       std::nullopt},
      {"unknown Preview", [](Show& s) { s.switcher.previewInputID = id(9); },
       E::unknownPreviewInputID(id(9))},
      {"an audio device on Preview", [](Show& s) { s.switcher.previewInputID = id(2); },
       E::audioOnlyInputSelectedForPreview(id(2))},
      {"an overlay on Preview", [](Show& s) { s.switcher.previewInputID = id(3); }, std::nullopt},
      {"Preview before Program",
       [](Show& s) {
         s.switcher.previewInputID = id(2);
         s.switcher.programInputID = id(9);
       },
       E::audioOnlyInputSelectedForPreview(id(2))},
      {"unknown Program", [](Show& s) { s.switcher.programInputID = id(9); },
       E::unknownProgramInputID(id(9))},
      {"an overlay on Program", [](Show& s) { s.switcher.programInputID = id(3); },
       E::overlayInputSelectedForProgram(id(3))},
      {"an audio device on Program", [](Show& s) { s.switcher.programInputID = id(2); },
       E::audioOnlyInputSelectedForProgram(id(2))},
  };
  Show base = newShow();
  base.inputs = {camera(1), microphone(2), overlay(3)};
  expectRows(rows, base);
}

// Chains as long as a hostile file may make them are searched without deep recursion.
TEST(ShowValidation, LongChainsOfReferences) {
  constexpr int count = 20000;
  // Composite n holds composite n + 1; the last one holds `last`.
  const auto chain = [](const Uuid& last) {
    Show show = newShow();
    show.inputs.push_back(camera(1));
    for (int n = 0; n < count; ++n) {
      CompositeLayer layer;
      layer.id = bigID(count + n);
      layer.inputID = n + 1 < count ? bigID(n + 1) : last;
      CompositeInputSettings settings;
      settings.layers = {layer};
      ShowInput each = inputOf(0, settings, "Composite");
      each.id = bigID(n);
      show.inputs.push_back(each);
    }
    return show;
  };
  EXPECT_EQ(faultOf(chain(id(1))), std::nullopt);
  EXPECT_EQ(faultOf(chain(bigID(0))), E::compositeCycle(bigID(0)));

  Show paired = newShow();
  for (int n = 0; n < count; ++n) {
    ShowInput each = camera(0);
    each.id = bigID(n);
    each.audio.pairing.otherInputIDs = {bigID((n + 1) % count)};
    paired.inputs.push_back(each);
  }
  EXPECT_EQ(faultOf(paired), E::audioPairingCycle(bigID(0)));
}

}  // namespace
}  // namespace show_validation_references_test
}  // namespace vorlantic

#include "model/input/input_kind_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/show/show.h"

namespace vorlantic {
namespace input_kind_change_test {
namespace {

using namespace ShowInputTypeChange;

ShowInput inputWith(std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

const UVCInputSettings kCamera{"usb-1", std::nullopt, std::nullopt};
const AudioDeviceInputSettings kMicrophone{"mic-1", std::nullopt};

NDIInputSettings ndi(std::optional<NDIStreamQuality> quality) {
  NDIInputSettings settings;
  settings.sourceName = "HOST (Cam)";
  settings.streamQuality = quality;
  return settings;
}

CompositeInputSettings compositeOf(const Uuid& inputID) {
  return CompositeInputSettings{
      {CompositeLayer{Uuid::random(), inputID, true, std::nullopt, 1, std::nullopt}}};
}

Plan planned(const PlanResult& result) {
  if (const auto* refusal = std::get_if<Refusal>(&result))
    ADD_FAILURE() << "refused: " << refusal->operatorText();
  return std::holds_alternative<Plan>(result) ? std::get<Plan>(result) : Plan{};
}

std::optional<Refusal> refusal(const PlanResult& result) {
  if (const auto* r = std::get_if<Refusal>(&result)) return *r;
  return std::nullopt;
}

class InputKindChange : public ::testing::Test {
 protected:
  InputKindChange() {
    camera = inputWith("Camera", kCamera);
    show.inputs = {camera};
  }
  const ShowInput& at(std::size_t i) const { return show.inputs.at(i); }

  Show show;
  ShowInput camera;
};

TEST_F(InputKindChange, RefusalsComeInTheirOrder) {
  const ShowInput composite = inputWith("Picture in picture", compositeOf(camera.id));
  const ShowInput replay = inputWith("Replay", ReplayInputSettings{});
  const ShowInput statistics = inputWith("Stats", StatisticsInputSettings{});
  show.inputs.insert(show.inputs.begin(), {composite, replay, statistics});
  show.inputs.push_back(inputWith("Second composite", compositeOf(camera.id)));

  struct Case {
    Uuid id;
    InputSourceSettings to;
    Refusal expected;
    std::string text;
  };
  const Case cases[] = {
      // The input's absence comes before every other reason.
      {Uuid::random(), ReplayInputSettings{}, Refusal{Refusal::UnknownInput{}},
       "That source is no longer in the Show."},
      {composite.id, kCamera, Refusal{Refusal::TypeNotChangeable{"COMPOSITE"}},
       "A source of type COMPOSITE is not changed to another type."},
      {replay.id, kCamera, Refusal{Refusal::TypeNotChangeable{"REPLAY"}},
       "A source of type REPLAY is not changed to another type."},
      {statistics.id, ReplayInputSettings{}, Refusal{Refusal::TypeNotChangeable{"STATISTICS"}}, ""},
      // The label is of the kind that cannot take part, not the input's own.
      {camera.id, ReplayInputSettings{}, Refusal{Refusal::TypeNotChangeable{"REPLAY"}},
       "A source of type REPLAY is not changed to another type."},
      {camera.id, compositeOf(camera.id), Refusal{Refusal::TypeNotChangeable{"COMPOSITE"}}, ""},
      {camera.id, UVCInputSettings{"usb-2", std::nullopt, "other"}, Refusal{Refusal::SameType{}},
       "It is already that type."},
      // The earlier of the two composites holding it is named.
      {camera.id, LocalHTMLOverlaySettings{},
       Refusal{Refusal::OverlayInComposite{"Picture in picture"}},
       "It is a layer of Picture in picture, and an overlay cannot be. Take it out of Picture "
       "in picture first."},
  };
  for (const Case& c : cases) {
    const auto got = refusal(plan(c.id, c.to, show));
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
    if (!c.text.empty()) {
      EXPECT_EQ(got->operatorText(), c.text);
    }
  }
  // A layer of a composite may still become anything but an overlay.
  EXPECT_FALSE(refusal(plan(camera.id, ndi(std::nullopt), show)));
}

TEST_F(InputKindChange, CameraToAudioDeviceLosesPictureAndLeavesPreviewAndProgram) {
  const ShowInput mic1 = inputWith("Mic 1", kMicrophone);
  const ShowInput mic2 = inputWith("Mic 2", kMicrophone);
  ShowInput& cam = show.inputs[0];
  cam.transform = InputTransform::default_();
  cam.colorAdjustment = InputColorAdjustment::neutral();
  cam.overlayPlacement = InputOverlayPlacement{OverlayPriority{3}, false, std::nullopt};
  cam.audio.pairing = InputAudioPairing{false, {mic1.id, mic2.id}};
  cam.isArmedForInputRecording = true;
  cam.automations = {
      SourceAutomation{Uuid::random(), "rule", true, AutomationTrigger::reachedProgram, 0, {}}};
  show.inputs.push_back(mic1);
  show.inputs.push_back(mic2);
  show.switcher.previewInputID = camera.id;
  show.switcher.programInputID = camera.id;
  const ShowInput before = at(0);

  const Plan p = planned(plan(camera.id, kMicrophone, show));
  EXPECT_EQ(p.input.id, camera.id);
  EXPECT_EQ(p.input.source, InputSourceSettings(kMicrophone));
  EXPECT_FALSE(p.input.transform || p.input.colorAdjustment || p.input.overlayPlacement);
  EXPECT_EQ(p.input.audio.pairing, InputAudioPairing::own());
  EXPECT_EQ(p.input.isArmedForInputRecording, true);  // an audio device stays armed
  EXPECT_EQ(p.input.automations, before.automations);
  EXPECT_EQ(p.dropped, (std::vector<Dropped>{
                           {Dropped::Framing{}},
                           {Dropped::Colour{}},
                           {Dropped::OverlayPlacement{}},
                           {Dropped::PairedSound{"Mic 1"}},
                           {Dropped::PairedSound{"Mic 2"}},
                           {Dropped::LeavesPreview{}},
                           {Dropped::LeavesProgram{}},
                       }));
  EXPECT_EQ(p.confirmationText(),
            "It loses its size and position, its colour correction, placing it over Program, its "
            "sound from Mic 1 and its sound from Mic 2. It leaves Preview and Program.");
  EXPECT_EQ(at(0), before) << "planning leaves the show alone";

  const Show unchanged = show;
  show.applyTypeChange(p);
  EXPECT_EQ(at(0), p.input);
  EXPECT_EQ(show.switcher.previewInputID, std::nullopt);
  EXPECT_EQ(show.switcher.programInputID, std::nullopt);
  Show rest = show;
  rest.inputs[0] = unchanged.inputs[0];
  rest.switcher = unchanged.switcher;
  EXPECT_EQ(rest, unchanged) << "nothing else changes";
}

TEST_F(InputKindChange, CameraToOverlayGetsAPlacementAndLeavesOnlyProgram) {
  show.inputs[0].isArmedForInputRecording = true;
  show.switcher.programInputID = camera.id;
  const Plan onProgram = planned(plan(camera.id, LocalHTMLOverlaySettings{}, show));
  EXPECT_EQ(onProgram.input.overlayPlacement,
            (InputOverlayPlacement{OverlayPriority{1}, false, std::nullopt}));
  EXPECT_EQ(onProgram.input.isArmedForInputRecording, std::nullopt);
  EXPECT_EQ(onProgram.dropped,
            (std::vector<Dropped>{{Dropped::InputRecording{}}, {Dropped::LeavesProgram{}}}));
  EXPECT_EQ(onProgram.confirmationText(),
            "It loses arming it for input recording. It leaves Program.");

  show.switcher.programInputID = std::nullopt;
  show.switcher.previewInputID = camera.id;
  show.inputs[0].isArmedForInputRecording = false;
  show.inputs[0].overlayPlacement = InputOverlayPlacement{OverlayPriority{5}, true, std::nullopt};
  const Plan inPreview = planned(plan(camera.id, LocalHTMLOverlaySettings{}, show));
  EXPECT_EQ(inPreview.input.overlayPlacement, at(0).overlayPlacement) << "an own placement stays";
  EXPECT_EQ(inPreview.input.isArmedForInputRecording, false);
  EXPECT_TRUE(inPreview.dropped.empty());
  EXPECT_EQ(inPreview.confirmationText(), "");
  show.applyTypeChange(inPreview);
  EXPECT_EQ(show.switcher.previewInputID, camera.id);
}

TEST_F(InputKindChange, PairingAndRecordingArmByNewKind) {
  const Uuid other = Uuid::random();
  show.inputs[0].source = WindowCaptureSettings{};
  show.inputs[0].audio.pairing = InputAudioPairing{false, {other}};
  show.inputs[0].isArmedForInputRecording = true;
  const InputAudioPairing kept = at(0).audio.pairing;
  struct Case {
    InputSourceSettings to;
    InputAudioPairing pairing;
    bool staysArmed;
  };
  const Case cases[] = {
      {BlackmagicInputSettings{}, kept, true},
      {kMicrophone, InputAudioPairing::own(), true},
      {ImageInputSettings{}, kept, false},
      {MediaFileInputSettings{}, kept, false},
      {ndi(NDIStreamQuality::audioOnly), InputAudioPairing::own(), true},
      {ndi(NDIStreamQuality::proxy), kept, true},
      {ndi(std::nullopt), kept, true},
      {NetworkInputSettings::new_(NetworkInputTransport::srt), kept, true},
      {LocalHTMLOverlaySettings{}, InputAudioPairing::own(), false},
      {kCamera, kept, true},
      {WebInputSettings{}, kept, false},
  };
  for (const Case& c : cases) {
    const Plan p = planned(plan(camera.id, c.to, show));
    EXPECT_EQ(p.input.audio.pairing, c.pairing) << c.to.operatorTypeLabel();
    EXPECT_EQ(p.input.isArmedForInputRecording == true, c.staysArmed) << c.to.operatorTypeLabel();
    // The sound that is no longer paired is listed, under "another source" when that
    // input is not in the show.
    const bool losesSound = c.pairing != kept;
    EXPECT_EQ(std::count(p.dropped.begin(), p.dropped.end(),
                         Dropped{Dropped::PairedSound{"another source"}}),
              losesSound ? 1 : 0)
        << c.to.operatorTypeLabel();
  }
}

TEST_F(InputKindChange, AudioDeviceSplitFollowsChannelsAndOwnSound) {
  InputAudioSplit split;
  split.isEnabled = true;
  split.stripID = Uuid::random();
  split.firstStripID = Uuid::random();
  split.isMuted = true;
  show.inputs[0].source = kMicrophone;
  show.inputs[0].audio.split = split;
  struct Case {
    InputAudioChannelSelection::Mode mode;
    InputSourceSettings to;
    InputAudioPairing pairing;
    bool splitOn;
  };
  using Mode = InputAudioChannelSelection::Mode;
  const Case cases[] = {
      {Mode::stereo, BlackmagicInputSettings{}, InputAudioPairing::none(), false},
      {Mode::stereo, kCamera, InputAudioPairing::own(), true},
      {Mode::mono, BlackmagicInputSettings{}, InputAudioPairing::none(), false},
      {Mode::mono, kCamera, InputAudioPairing::own(), false},
  };
  for (const Case& c : cases) {
    show.inputs[0].audio.channelSelection.mode = c.mode;
    const Plan p = planned(plan(camera.id, c.to, show));
    EXPECT_EQ(p.input.audio.pairing, c.pairing);
    ASSERT_TRUE(p.input.audio.split);
    EXPECT_EQ(p.input.audio.split->isEnabled, c.splitOn);
    InputAudioSplit rest = *p.input.audio.split;
    rest.isEnabled = true;
    EXPECT_EQ(rest, split) << "only the switch changes";
    // Neither a pairing change of the own sound nor a split is listed.
    EXPECT_TRUE(p.dropped.empty());
  }
}

TEST(InputKindChangeDropped, ListsWhatWasPresentAndIsGone) {
  const Uuid kept = Uuid::random();
  const Uuid lost = Uuid::random();
  ShowInput before = inputWith("Cam", kCamera);
  before.transform = InputTransform::default_();
  before.transformAnimation = InputTransformAnimation{};
  before.colorAdjustment = InputColorAdjustment::neutral();
  before.chromaKey = InputChromaKey{};
  before.videoEffects = InputVideoEffects::default_();
  before.overlayPlacement = InputOverlayPlacement{};
  before.isArmedForInputRecording = true;
  before.audio.pairing = InputAudioPairing{true, {lost, kept}};

  ShowInput after = before;
  after.transform->centerX = 0.25;  // changed, not lost: never listed
  EXPECT_TRUE(droppedSettings(before, after, nullptr).empty());

  after = inputWith("Cam", kMicrophone);
  after.audio.pairing = InputAudioPairing{false, {kept}};
  const auto names = [&](const Uuid& id) -> std::optional<std::string> {
    if (id == lost) return "Mic 1";
    return std::nullopt;
  };
  const std::vector<Dropped> dropped = droppedSettings(before, after, names);
  EXPECT_EQ(dropped, (std::vector<Dropped>{
                         {Dropped::Framing{}},
                         {Dropped::Animation{}},
                         {Dropped::Colour{}},
                         {Dropped::ChromaKey{}},
                         {Dropped::VideoEffects{}},
                         {Dropped::OverlayPlacement{}},
                         {Dropped::InputRecording{}},
                         {Dropped::PairedSound{"Mic 1"}},
                     }));
  EXPECT_EQ((Plan{after, dropped}.confirmationText()),
            "It loses its size and position, its zoom and position animation, its colour "
            "correction, its chroma key, its Video FX, placing it over Program, arming it for "
            "input recording and its sound from Mic 1.");
}

TEST(InputKindChangeText, SentencesAndLists) {
  struct Case {
    std::vector<Dropped> dropped;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{Dropped::Framing{}}}, "It loses its size and position."},
      {{{Dropped::Framing{}}, {Dropped::ChromaKey{}}},
       "It loses its size and position and its chroma key."},
      {{{Dropped::Framing{}},
        {Dropped::Colour{}},
        {Dropped::PairedSound{"Mic 1"}},
        {Dropped::LeavesProgram{}}},
       "It loses its size and position, its colour correction and its sound from Mic 1. It "
       "leaves Program."},
      {{{Dropped::LeavesPreview{}}}, "It leaves Preview."},
      {{{Dropped::LeavesProgram{}}}, "It leaves Program."},
      {{{Dropped::LeavesPreview{}}, {Dropped::LeavesProgram{}}}, "It leaves Preview and Program."},
  };
  for (const Case& c : cases) EXPECT_EQ((Plan{ShowInput{}, c.dropped}.confirmationText()), c.text);
}

TEST_F(InputKindChange, ApplyingForAnInputNoLongerInTheShowChangesNothing) {
  show.inputs.push_back(inputWith("Other", kMicrophone));
  show.switcher.programInputID = camera.id;
  const Plan p = planned(plan(camera.id, LocalHTMLOverlaySettings{}, show));
  show.inputs.erase(show.inputs.begin());
  show.switcher.programInputID = camera.id;  // as a stale stored Program would be
  const Show before = show;
  show.applyTypeChange(p);
  EXPECT_EQ(show, before);
}

TEST_F(InputKindChange, ReplacesInPlaceKeepingPosition) {
  const ShowInput first = inputWith("First", kMicrophone);
  const ShowInput last = inputWith("Last", kMicrophone);
  show.inputs.insert(show.inputs.begin(), first);
  show.inputs.push_back(last);
  const Plan p = planned(plan(camera.id, ndi(std::nullopt), show));
  show.applyTypeChange(p);
  ASSERT_EQ(show.inputs.size(), 3u);
  EXPECT_EQ(at(0), first);
  EXPECT_EQ(at(1), p.input);
  EXPECT_EQ(at(2), last);
  EXPECT_EQ(at(1).name, "Camera");
}

}  // namespace
}  // namespace input_kind_change_test
}  // namespace vorlantic

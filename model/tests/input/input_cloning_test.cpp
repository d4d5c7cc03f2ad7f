#include "model/input/input_cloning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorlantic {
namespace input_cloning_test {
namespace {

ShowInput inputWith(std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

VST3EffectSlot slot(std::string name) {
  VST3EffectSlot effect;
  effect.id = Uuid::random();
  effect.plugin.moduleIdentifier = "module";
  effect.plugin.classIdentifier = "00112233445566778899AABBCCDDEEFF";
  effect.plugin.name = std::move(name);
  effect.isBypassed = true;
  effect.componentState = Data{1, 2, 3};
  effect.presetName = "Warm";
  return effect;
}

AutomationAction actionAt(std::optional<Uuid> target) {
  AutomationAction action;
  action.id = Uuid::random();
  action.targetInputID = target;
  action.kind = AutomationActionKind::Cut{};
  return action;
}

NetworkInputSettings listening(NetworkInputTransport transport, std::optional<std::int64_t> port) {
  NetworkInputSettings settings = NetworkInputSettings::new_(transport);
  settings.direction = NetworkInputDirection::listen;
  settings.port = port;
  settings.streamKey = "ORIGINALKEY12345";
  settings.srtStreamID = "original-stream";
  settings.tallyKey = "0123456789abcdef0123456789abcdef";
  return settings;
}

NetworkRelayAddress relayAddress() {
  NetworkRelayAddress address;
  address.id = "relay-1";
  address.host = "relay.example";
  address.srtPort = 9000;
  address.rtmpPort = 1935;
  return address;
}

TEST(InputClonerName, FirstFreeCopyName) {
  struct Case {
    std::string base;
    std::vector<std::string> inUse;
    std::string expected;
  };
  const Case cases[] = {
      {"Cam", {"Cam"}, "Cam copy"},
      {"Cam", {"Cam", "Cam copy", "Cam copy 2"}, "Cam copy 3"},
      {"Cam", {"Cam", "Cam copy", "Cam copy 3"}, "Cam copy 2"},
      {"Cam", {"Cam", "cam copy"}, "Cam copy"},            // case matters
      {"Cam copy", {"Cam", "Cam copy"}, "Cam copy copy"},  // the whole name is the base
      {"Cam", {"Cam", "Cam copy", "Cam copy 2", "Cam copy 2"}, "Cam copy 3"},
      {"", {""}, " copy"},
      // "é" precomposed in use blocks "e" with a combining acute, and the other way round.
      {"Cam\xC3\xA9", {"Cam\xC3\xA9 copy"}, "Cam\xC3\xA9 copy 2"},
      {"Came\xCC\x81", {"Cam\xC3\xA9 copy"}, "Came\xCC\x81 copy 2"},
      // Bytes that are not UTF-8 only block the very same bytes.
      {"Cam\xFF", {"Cam\xFF copy"}, "Cam\xFF copy 2"},
      {"Cam\xFF", {"Cam\xFE copy"}, "Cam\xFF copy"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShowInputCloner::uniqueName(c.base, c.inUse), c.expected) << c.base;
}

TEST(InputCloner, NewIdentitiesEverywhereAndEverythingElseKept) {
  const Uuid third = Uuid::random();
  ShowInput original = inputWith("Cam", UVCInputSettings{"usb-1", std::nullopt, "model"});
  original.synchronizationDelay.milliseconds = 80;
  original.audio.gain = InputAudioGain{};
  original.audio.isMuted = true;
  original.audio.pairing = InputAudioPairing{true, {third}};
  original.audio.balance = 0.25;
  original.audio.effectChain.effects = {slot("EQ"), slot("Comp")};
  InputAudioSplit split;
  split.isEnabled = true;
  split.stripID = Uuid::random();
  split.firstStripID = Uuid::random();
  split.isMuted = true;
  split.effectChain.effects = {slot("Gate")};
  original.audio.split = split;
  original.transform = InputTransform::default_();
  original.colorAdjustment = InputColorAdjustment::neutral();
  original.isCardCollapsed = true;
  original.isStoppedByOperator = true;
  original.isArmedForInputRecording = true;

  SourceAutomation rule;
  rule.id = Uuid::random();
  rule.name = "On Program";
  rule.delayMilliseconds = 250;
  rule.actions = {actionAt(original.id), actionAt(third), actionAt(std::nullopt),
                  actionAt(AutomationAction::programTargetID())};
  original.automations = {rule, rule};

  const ShowInput copy = ShowInputCloner::clone(original, {"Cam"}, {original});

  EXPECT_NE(copy.id, original.id);
  EXPECT_EQ(copy.name, "Cam copy");

  std::vector<Uuid> seen{original.id, copy.id};
  const auto expectFresh = [&](const Uuid& id, const Uuid& was) {
    EXPECT_NE(id, was);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), id), 0) << "id reused";
    seen.push_back(id);
  };
  ASSERT_EQ(copy.audio.effectChain.effects.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    expectFresh(copy.audio.effectChain.effects[i].id, original.audio.effectChain.effects[i].id);
  ASSERT_TRUE(copy.audio.split);
  expectFresh(copy.audio.split->stripID, split.stripID);
  expectFresh(copy.audio.split->firstStripID, split.firstStripID);
  expectFresh(copy.audio.split->effectChain.effects.at(0).id, split.effectChain.effects[0].id);
  ASSERT_EQ(copy.automations.size(), 2u);
  for (const SourceAutomation& cloned : copy.automations) {
    expectFresh(cloned.id, rule.id);
    ASSERT_EQ(cloned.actions.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) expectFresh(cloned.actions[i].id, rule.actions[i].id);
    // Acting on itself follows the clone; other targets, Program and "own input" stay.
    EXPECT_EQ(cloned.actions[0].targetInputID, copy.id);
    EXPECT_EQ(cloned.actions[1].targetInputID, third);
    EXPECT_EQ(cloned.actions[2].targetInputID, std::nullopt);
    EXPECT_TRUE(cloned.actions[3].targetsProgram());
  }

  // With the new identities put back, nothing else differs.
  ShowInput restored = copy;
  restored.id = original.id;
  restored.name = original.name;
  for (std::size_t i = 0; i < 2; ++i)
    restored.audio.effectChain.effects[i].id = original.audio.effectChain.effects[i].id;
  restored.audio.split->stripID = split.stripID;
  restored.audio.split->firstStripID = split.firstStripID;
  restored.audio.split->effectChain.effects[0].id = split.effectChain.effects[0].id;
  for (SourceAutomation& cloned : restored.automations) {
    cloned.id = rule.id;
    for (std::size_t i = 0; i < 4; ++i) cloned.actions[i].id = rule.actions[i].id;
    cloned.actions[0].targetInputID = original.id;
  }
  EXPECT_EQ(restored, original);
}

TEST(InputCloner, OverlayPlacementIsNeverLentOrOnAir) {
  struct Case {
    std::optional<InputOverlayPlacement> original;
    std::optional<InputOverlayPlacement> expected;
  };
  const Case cases[] = {
      {InputOverlayPlacement{OverlayPriority{4}, true, true}, std::nullopt},
      {InputOverlayPlacement{OverlayPriority{4}, false, true}, std::nullopt},
      {InputOverlayPlacement{OverlayPriority{4}, true, false},
       InputOverlayPlacement{OverlayPriority{4}, false, false}},
      {InputOverlayPlacement{OverlayPriority{7}, true, std::nullopt},
       InputOverlayPlacement{OverlayPriority{7}, false, std::nullopt}},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ShowInput original = inputWith("Lower third", LocalHTMLOverlaySettings{});
    original.overlayPlacement = c.original;
    EXPECT_EQ(ShowInputCloner::clone(original, {}, {original}).overlayPlacement, c.expected);
  }
}

TEST(InputCloner, CompositeImageAndMediaGetFreshItemIDs) {
  const Uuid camera = Uuid::random();
  CompositeLayer layer{Uuid::random(), camera, false, true, 0.5, InputTransform::default_()};
  const ShowInput composite = inputWith("PiP", CompositeInputSettings{{layer, layer}});
  const auto layers =
      ShowInputCloner::clone(composite, {}, {}).source.as<CompositeInputSettings>()->layers;
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_NE(layers[0].id, layer.id);
  EXPECT_NE(layers[0].id, layers[1].id);
  for (CompositeLayer cloned : layers) {
    cloned.id = layer.id;
    EXPECT_EQ(cloned, layer);
  }

  ImageInputSettings images;
  images.items = {{Uuid::random(), "/a.png"}, {Uuid::random(), "/b.png"}};
  images.slideDuration = 3;
  const auto clonedImages = *ShowInputCloner::clonedSource(images, {}).as<ImageInputSettings>();
  ASSERT_EQ(clonedImages.items.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(clonedImages.items[i].id, images.items[i].id);
    EXPECT_EQ(clonedImages.items[i].filePath, images.items[i].filePath);
  }
  EXPECT_EQ(clonedImages.slideDuration, 3);

  MediaFileInputSettings media;
  media.items = {{Uuid::random(), "/a.mov"}};
  media.loopsPlaylist = true;
  const auto clonedMedia = *ShowInputCloner::clonedSource(media, {}).as<MediaFileInputSettings>();
  ASSERT_EQ(clonedMedia.items.size(), 1u);
  EXPECT_NE(clonedMedia.items[0].id, media.items[0].id);
  EXPECT_EQ(clonedMedia.items[0].filePath, "/a.mov");
  EXPECT_TRUE(clonedMedia.loopsPlaylist);
}

TEST(InputCloner, OtherKindsAreCopiedUnchanged) {
  NDIInputSettings ndi;
  ndi.sourceName = "HOST (Cam)";
  ndi.streamQuality = NDIStreamQuality::proxy;
  const InputSourceSettings sources[] = {ndi,
                                         UVCInputSettings{"usb-1", std::nullopt, std::nullopt},
                                         AudioDeviceInputSettings{"mic", std::nullopt},
                                         ReplayInputSettings{},
                                         StatisticsInputSettings{},
                                         WebInputSettings{},
                                         WindowCaptureSettings{},
                                         BlackmagicInputSettings{}};
  for (const InputSourceSettings& source : sources)
    EXPECT_EQ(ShowInputCloner::clonedSource(source, {}), source) << source.operatorTypeLabel();
}

TEST(InputCloner, RTMPListenerMovesToTheNextFreePortWithANewKey) {
  const auto others = [](std::vector<std::int64_t> ports) {
    std::vector<NamedNetworkInput> named;
    for (std::int64_t port : ports)
      named.push_back({"Other", listening(NetworkInputTransport::rtmp, port)});
    return named;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::optional<std::int64_t> port;
    std::vector<std::int64_t> used;
    std::int64_t expected;
  };
  const Case cases[] = {
      {1935, {1935, 1936}, 1937},
      {std::nullopt, {1935}, 1936},  // no port: searched from above the default
      {2000, {}, 2001},
      {65534, {65535}, 65535},  // nothing free above: the top port, although in use
      {65535, {65535}, 65535},
      // Ports the file brought in unchecked still give a port inside the valid range.
      {kMax, {}, 65535},
      {70000, {}, 65535},
      {80, {}, 1024},
      {-5, {1024}, 1025},
  };
  for (const Case& c : cases) {
    const NetworkInputSettings original = listening(NetworkInputTransport::rtmp, c.port);
    const auto among = others(c.used);
    const auto cloned = ShowInputCloner::clonedSource(original, among);
    const auto* network = cloned.as<NetworkInputSettings>();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->port, c.expected) << c.port.value_or(-1);
    ASSERT_TRUE(network->streamKey);
    EXPECT_NE(network->streamKey, original.streamKey);
    EXPECT_EQ(network->streamKey->size(), 16u);
    EXPECT_EQ(network->srtStreamID, original.srtStreamID);
    EXPECT_EQ(network->tallyKey, std::nullopt);
  }
}

TEST(InputCloner, TheOriginalAmongTheShowsInputsBlocksItsOwnPort) {
  ShowInput other = inputWith("Other", listening(NetworkInputTransport::rtmp, 1936));
  ShowInput connecting = inputWith("Caller", listening(NetworkInputTransport::rtmp, 1937));
  auto caller = *connecting.source.as<NetworkInputSettings>();
  caller.direction = NetworkInputDirection::connect;
  connecting.source = caller;
  ShowInput original = inputWith("Phone", listening(NetworkInputTransport::rtmp, 1935));

  const ShowInput copy =
      ShowInputCloner::clone(original, {"Other", "Caller", "Phone"}, {other, original, connecting});
  // 1936 is taken; a connecting input does not block 1937.
  EXPECT_EQ(copy.source.as<NetworkInputSettings>()->port, 1937);
  EXPECT_EQ(copy.name, "Phone copy");
}

TEST(InputCloner, SRTListenerKeepsItsPortWithANewStreamID) {
  NetworkInputSettings original = listening(NetworkInputTransport::srt, 9000);
  original.srtPassphrase = "secret passphrase";
  original.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, relayAddress()};
  const std::vector<NamedNetworkInput> among{{"Original", original}};
  const auto cloned = *ShowInputCloner::clonedSource(original, among).as<NetworkInputSettings>();
  EXPECT_NE(cloned.srtStreamID, original.srtStreamID);
  ASSERT_TRUE(cloned.srtStreamID);
  EXPECT_EQ(cloned.srtStreamID->size(), 16u);

  NetworkInputSettings expected = original;
  expected.srtStreamID = cloned.srtStreamID;
  expected.relay->address = std::nullopt;
  expected.tallyKey = std::nullopt;
  EXPECT_EQ(cloned, expected);
}

TEST(InputCloner, CallersRTSPAndInternetInputsKeepTheirCredentials) {
  NetworkInputSettings srtCaller = listening(NetworkInputTransport::srt, 9001);
  srtCaller.direction = NetworkInputDirection::connect;
  srtCaller.url = "srt://camera.example:9001";
  srtCaller.latencyMilliseconds = 300;
  NetworkInputSettings rtmpCaller = listening(NetworkInputTransport::rtmp, 1935);
  rtmpCaller.direction = NetworkInputDirection::connect;
  NetworkInputSettings rtspListener = listening(NetworkInputTransport::rtsp, 8554);
  NetworkInputSettings internet = NetworkInputSettings::new_(NetworkInputTransport::srt)
                                      .choosingInternet(NetworkRelayRegion::nuremberg);
  internet.relay->address = relayAddress();
  internet.tallyKey = "0123456789abcdef0123456789abcdef";

  for (const NetworkInputSettings& original : {srtCaller, rtmpCaller, rtspListener, internet}) {
    const std::vector<NamedNetworkInput> among{{"Original", original}};
    NetworkInputSettings expected = original;
    if (expected.relay) expected.relay->address = std::nullopt;  // the region stays
    expected.tallyKey = std::nullopt;
    EXPECT_EQ(*ShowInputCloner::clonedSource(original, among).as<NetworkInputSettings>(), expected);
  }
}

}  // namespace
}  // namespace input_cloning_test
}  // namespace vorlantic

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/engine/operator_production_source_session_factory.h"
#include "app/engine/source_session_relays.h"
#include "control/automation/automation_event_relay.h"
#include "control/cameras/cam_control_center.h"
#include "control/cameras/cam_far_end.h"
#include "control/surfaces/run_loop_camera_move_clock.h"
#include "model/input/show_input.h"
#include "model/tests/numbered_values.h"
#include "platform/error.h"
#include "platform/testing/temporary_folder.h"
#include "sources/audio_device/operator_audio_device_source_session.h"
#include "sources/capture/operator_camera_source_session.h"
#include "sources/composite/operator_composite_source_session.h"
#include "sources/framework/unavailable_source_session.h"
#include "sources/overlay/local_html_overlay_package.h"
#include "sources/window/operator_window_capture_source_session.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {
namespace source_session_factory_test {
namespace {

using testsupport::id;

ShowInput inputOf(int n, InputSourceSettings source) {
  ShowInput input;
  input.id = id(n);
  input.name = "Input " + std::to_string(n);
  input.source = std::move(source);
  return input;
}

// A factory whose every row records what it was handed and makes an unavailable session.
struct RecordingFactory {
  OperatorProductionSourceSessionFactory factory;
  std::vector<SourceSessionCollaborators> handed;
  int packageLoads = 0;

  RecordingFactory() {
    for (auto& row : factory.rows)
      row = [this](const ShowInput&, OperatorSourceStatusHandler handler,
                   const SourceSessionCollaborators& collaborators) {
        handed.push_back(collaborators);
        return std::make_shared<UnavailableSourceSession>(std::move(handler));
      };
    factory.overlayPackageValues =
        [this](const LocalHTMLOverlaySettings&,
               const DataSourceCoordinator*) -> std::map<std::string, OverlayParameterValue> {
      ++packageLoads;
      throw Error("The package folder cannot be read.");
    };
  }
  std::shared_ptr<OperatorSourceSession> make(const ShowInput& input) {
    return factory.makeSession(input, [](const OperatorSourceLifecycleState&) {});
  }
};

TEST(SourceSessionFactory, EveryKindYieldsAnUnavailableSessionUntilItsRowLands) {
  OperatorProductionSourceSessionFactory factory;
  std::vector<OperatorSourceLifecycleState> reported;
  const auto session = factory.makeSession(
      inputOf(1, NDIInputSettings{}),
      [&](const OperatorSourceLifecycleState& state) { reported.push_back(state); });
  ASSERT_NE(session, nullptr);
  session->start();
  session->stop();
  EXPECT_EQ(reported, (std::vector{OperatorSourceLifecycleState::offline(
                                       "This kind of input is not available in this build."),
                                   OperatorSourceLifecycleState::stopped()}));

  // A row that gives nothing still yields a session.
  factory.row(SourceSessionKind::ndi) = [](const ShowInput&, OperatorSourceStatusHandler,
                                           const SourceSessionCollaborators&) {
    return std::shared_ptr<OperatorSourceSession>();
  };
  EXPECT_NE(factory.makeSession(inputOf(1, NDIInputSettings{}),
                                [](const OperatorSourceLifecycleState&) {}),
            nullptr);
}

TEST(SourceSessionFactory, ACameraInputGetsACameraSession) {
  OperatorProductionSourceSessionFactory factory;
  const auto session =
      factory.makeSession(inputOf(1, UVCInputSettings{"usb", std::nullopt, std::nullopt}),
                          [](const OperatorSourceLifecycleState&) {});
  EXPECT_NE(std::dynamic_pointer_cast<OperatorCameraSourceSession>(session), nullptr);
}

TEST(SourceSessionFactory, AudioDevicesWindowsAndCompositesHaveTheirOwnSessions) {
  OperatorProductionSourceSessionFactory factory;
  const auto microphone =
      factory.makeSession(inputOf(1, AudioDeviceInputSettings{"usb-mic", std::nullopt}),
                          [](const OperatorSourceLifecycleState&) {});
  EXPECT_NE(dynamic_cast<OperatorAudioDeviceSourceSession*>(microphone.get()), nullptr);
  const auto window = factory.makeSession(
      inputOf(3, WindowCaptureSettings{"impress.libreoffice-impress", "", "", true, true}),
      [](const OperatorSourceLifecycleState&) {});
  EXPECT_NE(dynamic_cast<OperatorWindowCaptureSourceSession*>(window.get()), nullptr);

  // A composite needs the show's render configuration.
  const ShowInput composite = inputOf(2, CompositeInputSettings{});
  EXPECT_NE(dynamic_cast<UnavailableSourceSession*>(
                factory.makeSession(composite, [](const OperatorSourceLifecycleState&) {}).get()),
            nullptr);
  Show show = Show::new_(id(9));
  show.inputs = {composite};
  factory.compositeRenderConfiguration = std::make_shared<CompositeRenderConfigurationStore>(show);
  EXPECT_NE(dynamic_cast<OperatorCompositeSourceSession*>(
                factory.makeSession(composite, [](const OperatorSourceLifecycleState&) {}).get()),
            nullptr);
}

TEST(SourceSessionFactory, PTZAndBitrateCallbacksOnlyWithTheirListeners) {
  RecordingFactory recording;
  recording.make(inputOf(1, NDIInputSettings{}));
  recording.make(inputOf(2, NetworkInputSettings{}));
  recording.factory.camControl =
      std::make_shared<CamControlCenter>(std::make_shared<RunLoopCameraMoveClock>());
  recording.factory.camFarEnd = std::make_shared<CamFarEnd>();
  recording.make(inputOf(1, NDIInputSettings{}));
  recording.make(inputOf(2, NetworkInputSettings{}));
  ASSERT_EQ(recording.handed.size(), 4u);
  EXPECT_FALSE(recording.handed[0].ptzChanged);
  EXPECT_FALSE(recording.handed[1].bitrateShort);
  EXPECT_TRUE(recording.handed[1].relayKeeperFactory);
  EXPECT_TRUE(recording.handed[2].ptzChanged);
  EXPECT_TRUE(recording.handed[3].bitrateShort);
  EXPECT_FALSE(recording.handed[2].bitrateShort);
}

TEST(SourceSessionFactory, OverlayValuesComeFromThePackageOnlyWithBindings) {
  RecordingFactory recording;
  LocalHTMLOverlaySettings plain;
  plain.parameterValues["title"] = OverlayParameterValue::text("Evening");
  ShowInput unbound = inputOf(3, plain);
  unbound.overlayPlacement = InputOverlayPlacement{};
  unbound.overlayPlacement->isOnAir = true;
  recording.make(unbound);
  EXPECT_EQ(recording.packageLoads, 0);

  LocalHTMLOverlaySettings bound = plain;
  bound.parameterBindings["title"] = OverlayParameterBinding{};
  recording.make(inputOf(4, bound));
  EXPECT_EQ(recording.packageLoads, 1);

  ASSERT_EQ(recording.handed.size(), 2u);
  EXPECT_EQ(recording.handed[0].overlayParameterValues, plain.parameterValues);
  EXPECT_TRUE(recording.handed[0].overlayIsOnAir);
  // The package could not be read: the stored values.
  EXPECT_EQ(recording.handed[1].overlayParameterValues, plain.parameterValues);
  EXPECT_FALSE(recording.handed[1].overlayIsOnAir);
}

// The standard resolution loads the package from disk: stored values it does not accept or
// declare give way to its defaults, and a binding with no row to read takes its fallback.
TEST(SourceSessionFactory, OverlayValuesResolveAgainstTheRealPackage) {
  testsupport::TemporaryFolder folder{"vorlantic-factory-overlay"};
  std::ofstream(folder.path() / "index.html") << "<html></html>";
  std::ofstream(folder.path() / "vorlantic-overlay.json") << R"({"schemaVersion":1,"parameters":[
    {"id":"count","label":"Count","type":"number","default":{"kind":"number","value":1},"maximum":5},
    {"id":"title","label":"Title","type":"text","default":{"kind":"text","value":"Hello"}}]})";
  LocalHTMLOverlaySettings overlay;
  overlay.packageDirectoryPath = folder.path().string();
  overlay.parameterValues = {{"count", OverlayParameterValue::number(7)},
                             {"stray", OverlayParameterValue::text("x")}};
  OverlayParameterBinding binding;
  binding.dataSourceID = id(9);
  binding.field = "Name";
  binding.fallback = OverlayParameterValue::text("No data");
  overlay.parameterBindings["title"] = binding;

  const auto resolve = OperatorProductionSourceSessionFactory::loadingOverlayPackages();
  EXPECT_EQ(resolve(overlay, nullptr), (std::map<std::string, OverlayParameterValue>{
                                           {"count", OverlayParameterValue::number(1)},
                                           {"title", OverlayParameterValue::text("No data")}}));
  overlay.packageDirectoryPath = (folder.path() / "missing").string();
  EXPECT_THROW(resolve(overlay, nullptr), LocalHTMLOverlayPackageError);
}

TEST(SourceSessionFactory, SessionsAreNewEachTimeAndQueuesNameTheirInput) {
  RecordingFactory recording;
  const ShowInput camera = inputOf(1, UVCInputSettings{"usb", std::nullopt, std::nullopt});
  EXPECT_NE(recording.make(camera), recording.make(camera));
  ASSERT_EQ(recording.handed.size(), 2u);
  EXPECT_EQ(recording.handed[0].delayProofConfiguration,
            recording.handed[1].delayProofConfiguration);
  EXPECT_EQ(recording.handed[0].delayProofConfiguration.maximumDelayMilliseconds, 4000);
  EXPECT_FALSE(recording.handed[0].queueLabel);

  struct Case {
    SourceSessionKind kind;
    std::string prefix;
  };
  for (const Case& c :
       {Case{SourceSessionKind::image, "fi.quolbaxen.Vorlantic.operator.image."},
        Case{SourceSessionKind::replay, "fi.quolbaxen.Vorlantic.operator.replay."},
        Case{SourceSessionKind::statistics, "fi.quolbaxen.Vorlantic.operator.statistics."},
        Case{SourceSessionKind::window, "fi.quolbaxen.Vorlantic.operator.window."}}) {
    const auto first = OperatorProductionSourceSessionFactory::queueLabel(c.kind, id(1));
    const auto second = OperatorProductionSourceSessionFactory::queueLabel(c.kind, id(2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, c.prefix + id(1).string());
    EXPECT_NE(*first, *second);
  }
  EXPECT_EQ(OperatorProductionSourceSessionFactory::queueLabel(SourceSessionKind::composite, id(1)),
            "fi.quolbaxen.Vorlantic.composite-render");
  EXPECT_EQ(OperatorProductionSourceSessionFactory::queueLabel(SourceSessionKind::network, id(1)),
            "fi.quolbaxen.Vorlantic.operator.network.reconnect");
}

TEST(SourceSessionFactory, TheKindFollowsTheSourceCase) {
  EXPECT_EQ(sourceSessionKind(inputOf(1, BlackmagicInputSettings{})),
            SourceSessionKind::blackmagic);
  EXPECT_EQ(sourceSessionKind(inputOf(1, WindowCaptureSettings{})), SourceSessionKind::window);
  EXPECT_EQ(sourceSessionKind(inputOf(1, MediaFileInputSettings{})), SourceSessionKind::media);
}

}  // namespace
}  // namespace source_session_factory_test
}  // namespace vorlantic

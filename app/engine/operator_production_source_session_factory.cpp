#include "app/engine/operator_production_source_session_factory.h"

#include <utility>

#include "app/engine/source_session_relays.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "control/automation/automation_event_relay.h"
#include "control/cameras/cam_control_center.h"
#include "control/cameras/cam_far_end.h"
#include "model/input/show_input.h"
#include "model/overlay/overlay_parameter_resolver.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/local_html_overlay_settings.h"
#include "model/sources/statistics_input_settings.h"
#include "platform/error.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "sources/audio_device/operator_audio_device_source_session.h"
#include "sources/capture/operator_camera_source_session.h"
#include "sources/composite/operator_composite_source_session.h"
#include "sources/data/data_source_coordinator.h"
#include "sources/framework/unavailable_source_session.h"
#include "sources/image/operator_image_source_session.h"
#include "sources/media/operator_media_source_session.h"
#include "sources/network/operator_network_source_session.h"
#include "sources/overlay/local_html_overlay_package.h"
#include "sources/relay/stream_relay_account_key.h"
#include "sources/relay/stream_relay_client.h"
#include "sources/replay/operator_replay_source_session.h"
#include "sources/statistics/operator_statistics_source_session.h"
#include "sources/window/operator_window_capture_source_session.h"

namespace vorlantic {

SourceSessionKind sourceSessionKind(const ShowInput& input) {
  return static_cast<SourceSessionKind>(input.source.value().index());
}

static_assert(std::variant_size_v<InputSourceSettings::Value> == sourceSessionKindCount);

SourceSessionRow OperatorProductionSourceSessionFactory::unavailableRow() {
  return [](const ShowInput&, OperatorSourceStatusHandler statusHandler,
            const SourceSessionCollaborators&) -> std::shared_ptr<OperatorSourceSession> {
    return std::make_shared<UnavailableSourceSession>(std::move(statusHandler));
  };
}

namespace operator_production_source_session_factory {

// An image input: its own labelled queue, both relays reached by the input's id.
std::shared_ptr<OperatorSourceSession> makeImageSession(const ShowInput& input,
                                                        OperatorSourceStatusHandler statusHandler,
                                                        const SourceSessionCollaborators& made) {
  const auto* settings = input.source.as<ImageInputSettings>();
  if (!settings) return nullptr;
  const OperatorProductionSourceSessionFactory& factory = made.factory;
  const Uuid id = input.id;
  std::weak_ptr<FolderRescanRelay> rescans = factory.folderRescans;
  std::weak_ptr<AutomationEventRelay> events = factory.automationEvents;
  return OperatorImageSourceSession::make({
      id,
      made.liveVideoFrames,
      factory.mediaTransport,
      factory.compositeRenderConfiguration,
      std::move(statusHandler),
      std::make_shared<SerialQueue>(
          made.queueLabel.value_or(OperatorImageSourceSession::queueLabel(id))),
      *settings,
      [rescans, id](const std::vector<ImageItem>& items) {
        if (const auto relay = rescans.lock(); relay && relay->imageHandler)
          relay->imageHandler(id, items);
      },
      [events, id](AutomationTrigger trigger) {
        if (const auto relay = events.lock(); relay && relay->handler) relay->handler(trigger, id);
      },
      {},
  });
}

// A media input: its six queues of its own, both relays reached by the input's id.
std::shared_ptr<OperatorSourceSession> makeMediaSession(const ShowInput& input,
                                                        OperatorSourceStatusHandler statusHandler,
                                                        const SourceSessionCollaborators& made) {
  if (!input.source.as<MediaFileInputSettings>()) return nullptr;
  const OperatorProductionSourceSessionFactory& factory = made.factory;
  const Uuid id = input.id;
  std::weak_ptr<FolderRescanRelay> rescans = factory.folderRescans;
  std::weak_ptr<AutomationEventRelay> events = factory.automationEvents;
  return OperatorMediaSourceSession::make({
      input,
      made.liveVideoFrames,
      made.liveAudioOutput,
      factory.mediaTransport,
      factory.compositeRenderConfiguration,
      made.delayProofConfiguration,
      std::move(statusHandler),
      [rescans, id](const std::vector<MediaPlaylistItem>& items) {
        if (const auto relay = rescans.lock(); relay && relay->mediaHandler)
          relay->mediaHandler(id, items);
      },
      [events, id](AutomationTrigger trigger) {
        if (const auto relay = events.lock(); relay && relay->handler) relay->handler(trigger, id);
      },
      {},
      {},
      {},
      {},
  });
}

// A network input: its reconnect queue and delay line of its own, the far end when the
// show has one; an internet input keeps its relay session through the factory's keepers.
std::shared_ptr<OperatorSourceSession> makeNetworkSession(const ShowInput& input,
                                                          OperatorSourceStatusHandler statusHandler,
                                                          const SourceSessionCollaborators& made) {
  if (!input.source.as<NetworkInputSettings>()) return nullptr;
  return OperatorNetworkSourceSession::make({
      input,
      made.liveVideoFrames,
      made.liveAudioOutput,
      std::move(statusHandler),
      made.delayProofConfiguration,
      made.bitrateShort,
      {},
      {},
      made.relayKeeperFactory,
  });
}

// A camera input: its capture and delay queues are its own.
std::shared_ptr<OperatorSourceSession> makeCameraSession(const ShowInput& input,
                                                         OperatorSourceStatusHandler statusHandler,
                                                         const SourceSessionCollaborators& made) {
  return OperatorCameraSourceSession::make(input, made.liveVideoFrames, made.liveAudioOutput,
                                           std::move(statusHandler), made.delayProofConfiguration);
}

// An audio-device input: captures its saved PipeWire source into the live audio worker.
std::shared_ptr<OperatorSourceSession> makeAudioDeviceSession(
    const ShowInput& input, OperatorSourceStatusHandler statusHandler,
    const SourceSessionCollaborators& made) {
  return OperatorAudioDeviceSourceSession::make(
      {input, made.liveAudioOutput, std::move(statusHandler), made.delayProofConfiguration, {}});
}

// A composite input: draws its layers on the one composite-render queue label.
std::shared_ptr<OperatorSourceSession> makeCompositeSession(
    const ShowInput& input, OperatorSourceStatusHandler statusHandler,
    const SourceSessionCollaborators& made) {
  if (!input.source.as<CompositeInputSettings>() || !made.factory.compositeRenderConfiguration)
    return nullptr;
  return OperatorCompositeSourceSession::make(
      {input.id, made.liveVideoFrames, made.factory.compositeRenderConfiguration,
       std::move(statusHandler),
       std::make_shared<SerialQueue>(
           made.queueLabel.value_or(OperatorCompositeSourceSession::queueLabel))});
}

// The replay input: its sequence ends reach the show's relay on the main queue.
std::shared_ptr<OperatorSourceSession> makeReplaySession(const ShowInput& input,
                                                         OperatorSourceStatusHandler statusHandler,
                                                         const SourceSessionCollaborators& made) {
  const OperatorProductionSourceSessionFactory& factory = made.factory;
  auto session = OperatorReplaySourceSession::make({
      input.id,
      made.liveVideoFrames,
      made.liveAudioOutput,
      factory.mediaTransport,
      std::move(statusHandler),
      factory.compositeRenderConfiguration,
      {},
      {},
  });
  std::weak_ptr<ReplaySequenceEndingRelay> endings = factory.replaySequenceEndings;
  session->setReplaySequenceHandler([endings](const Uuid& sequenceID) {
    MainQueue::shared().async([endings, sequenceID] {
      if (const auto relay = endings.lock(); relay && relay->handler) relay->handler(sequenceID);
    });
  });
  return session;
}

// A window input: finds its window again each time it starts, on its own sample queue.
std::shared_ptr<OperatorSourceSession> makeWindowSession(const ShowInput& input,
                                                         OperatorSourceStatusHandler statusHandler,
                                                         const SourceSessionCollaborators& made) {
  return OperatorWindowCaptureSourceSession::make({input,
                                                   made.liveVideoFrames,
                                                   made.liveAudioOutput,
                                                   made.factory.compositeRenderConfiguration,
                                                   std::move(statusHandler),
                                                   made.delayProofConfiguration,
                                                   {}});
}

// A statistics card: its own labelled queue, the live audio output's mix and solo meters.
std::shared_ptr<OperatorSourceSession> makeStatisticsSession(
    const ShowInput& input, OperatorSourceStatusHandler statusHandler,
    const SourceSessionCollaborators& made) {
  const auto* settings = input.source.as<StatisticsInputSettings>();
  if (!settings) return nullptr;
  std::shared_ptr<audio::MixAudioActivityMeterStore> mix, solo;
  if (const auto output = made.liveAudioOutput.lock()) {
    mix = output->mixActivityMeters();
    solo = output->soloActivityMeters();
  }
  return OperatorStatisticsSourceSession::make(
      {input.id, made.liveVideoFrames, made.factory.compositeRenderConfiguration, std::move(mix),
       std::move(solo), std::move(statusHandler),
       std::make_shared<SerialQueue>(
           made.queueLabel.value_or(OperatorStatisticsSourceSession::queueLabel(input.id))),
       *settings});
}

}  // namespace operator_production_source_session_factory

std::array<SourceSessionRow, sourceSessionKindCount>
OperatorProductionSourceSessionFactory::standardRows() {
  std::array<SourceSessionRow, sourceSessionKindCount> rows;
  for (auto& row : rows) row = unavailableRow();
  rows[static_cast<std::size_t>(SourceSessionKind::image)] =
      &operator_production_source_session_factory::makeImageSession;
  rows[static_cast<std::size_t>(SourceSessionKind::media)] =
      &operator_production_source_session_factory::makeMediaSession;
  rows[static_cast<std::size_t>(SourceSessionKind::network)] =
      &operator_production_source_session_factory::makeNetworkSession;
  rows[static_cast<std::size_t>(SourceSessionKind::uvc)] =
      &operator_production_source_session_factory::makeCameraSession;
  rows[static_cast<std::size_t>(SourceSessionKind::audioDevice)] =
      &operator_production_source_session_factory::makeAudioDeviceSession;
  rows[static_cast<std::size_t>(SourceSessionKind::composite)] =
      &operator_production_source_session_factory::makeCompositeSession;
  rows[static_cast<std::size_t>(SourceSessionKind::replay)] =
      &operator_production_source_session_factory::makeReplaySession;
  rows[static_cast<std::size_t>(SourceSessionKind::window)] =
      &operator_production_source_session_factory::makeWindowSession;
  rows[static_cast<std::size_t>(SourceSessionKind::statistics)] =
      &operator_production_source_session_factory::makeStatisticsSession;
  return rows;
}

StreamRelayKeeperFactory OperatorProductionSourceSessionFactory::standardRelayKeeperFactory() {
  // Every keeper shares the one client; the key is read afresh before each request.
  return [](const NetworkRelayAddress& address, NetworkRelayRegion region,
            std::function<void(const StreamRelaySessionKeeper::Event&)> events) {
    return std::make_shared<StreamRelaySessionKeeper>(
        address, region,
        std::shared_ptr<const StreamRelaySessionCalls>(&StreamRelayClient::shared(),
                                                       [](const StreamRelaySessionCalls*) {}),
        [] { return StreamRelayAccountKey::read(); }, std::move(events));
  };
}

OverlayPackageValueResolver OperatorProductionSourceSessionFactory::loadingOverlayPackages() {
  return
      [](const LocalHTMLOverlaySettings& overlay,
         const DataSourceCoordinator* dataSources) -> std::map<std::string, OverlayParameterValue> {
        const auto package = LocalHTMLOverlayPackage::load(overlay.packageDirectoryPath);
        return OverlayParameterResolver::applying(
            overlay.parameterBindings, package.resolvedParameterValues(overlay.parameterValues),
            [dataSources](const Uuid& source,
                          const OverlayParameterRowSelection& selection) -> std::optional<DataRow> {
              if (!dataSources) return std::nullopt;
              return dataSources->row(source, selection);
            });
      };
}

std::optional<std::string> OperatorProductionSourceSessionFactory::queueLabel(
    SourceSessionKind kind, const Uuid& inputID) {
  switch (kind) {
    case SourceSessionKind::composite:
      return "fi.quolbaxen.Vorlantic.composite-render";
    case SourceSessionKind::image:
      return "fi.quolbaxen.Vorlantic.operator.image." + inputID.string();
    case SourceSessionKind::network:
      return "fi.quolbaxen.Vorlantic.operator.network.reconnect";
    case SourceSessionKind::replay:
      return "fi.quolbaxen.Vorlantic.operator.replay." + inputID.string();
    case SourceSessionKind::statistics:
      return "fi.quolbaxen.Vorlantic.operator.statistics." + inputID.string();
    case SourceSessionKind::window:
      return "fi.quolbaxen.Vorlantic.operator.window." + inputID.string();
    default:
      return std::nullopt;
  }
}

std::function<void(std::int64_t)> OperatorProductionSourceSessionFactory::farEnd(
    const Uuid& inputID) const {
  std::weak_ptr<CamFarEnd> weak = camFarEnd;
  return [weak, inputID](std::int64_t kbps) {
    MainQueue::shared().async([weak, inputID, kbps] {
      if (const auto farEnd = weak.lock()) farEnd->short_(inputID, kbps);
    });
  };
}

std::function<void(bool, const Uuid&)> OperatorProductionSourceSessionFactory::ptzChanged(
    const Uuid& inputID) const {
  std::weak_ptr<CamControlCenter> weak = camControl;
  return [weak, inputID](bool supported, const Uuid& owner) {
    MainQueue::shared().async([weak, inputID, supported, owner] {
      if (const auto center = weak.lock()) center->ptzChanged(inputID, supported, owner);
    });
  };
}

std::map<std::string, OverlayParameterValue>
OperatorProductionSourceSessionFactory::overlayParameterValues(
    const LocalHTMLOverlaySettings& overlay) const {
  if (overlay.parameterBindings.empty() || !overlayPackageValues) return overlay.parameterValues;
  try {
    return overlayPackageValues(overlay, dataSources.get());
  } catch (const std::exception&) {
    // A package that cannot be read starts with what the show stored.
    return overlay.parameterValues;
  }
}

SourceSessionCollaborators OperatorProductionSourceSessionFactory::collaborators(
    const ShowInput& input) const {
  const SourceSessionKind kind = sourceSessionKind(input);
  SourceSessionCollaborators made(*this);
  made.queueLabel = queueLabel(kind, input.id);
  made.delayProofConfiguration = SourceDelayProofConfiguration::default_();
  made.liveVideoFrames = liveVideoFrames;
  made.liveAudioOutput = liveAudioOutput;
  if (kind == SourceSessionKind::ndi && camControl) made.ptzChanged = ptzChanged(input.id);
  if (kind == SourceSessionKind::network) {
    if (camFarEnd) made.bitrateShort = farEnd(input.id);
    made.relayKeeperFactory = relayKeeperFactory;
  }
  if (const auto* overlay = input.source.as<LocalHTMLOverlaySettings>()) {
    made.overlayParameterValues = overlayParameterValues(*overlay);
    made.overlayIsOnAir = input.overlayPlacement && input.overlayPlacement->isOnAir;
  }
  return made;
}

std::shared_ptr<OperatorSourceSession> OperatorProductionSourceSessionFactory::makeSession(
    const ShowInput& input, OperatorSourceStatusHandler statusHandler) const {
  const auto& row = rows[static_cast<std::size_t>(sourceSessionKind(input))];
  std::shared_ptr<OperatorSourceSession> session;
  if (row) session = row(input, statusHandler, collaborators(input));
  // Every kind yields a session, whatever a row gives.
  if (!session) session = std::make_shared<UnavailableSourceSession>(std::move(statusHandler));
  return session;
}

}  // namespace vorlantic

#pragma once

// Makes the source session of one start of an input: one row per input kind, each a
// maker given the input, the status handler and the row's collaborators. A kind whose
// session this build does not have gets an UnavailableSourceSession; a later session
// class replaces its row alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/sources/overlay_parameter_value.h"
#include "model/sources/relay_settings.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/source_delay_configuration.h"
#include "sources/relay/stream_relay_session_keeper.h"

namespace vorlantic {

struct AutomationEventRelay;
class CamControlCenter;
class CamFarEnd;
class CompositeRenderConfigurationStore;
class DataSourceCoordinator;
class LiveAudioOutputController;
class LiveVideoFrameStore;
class MediaTransportStore;
class OverlayRenderStateStore;
class OverlayTransitionStore;
class StreamRelayCameraLinks;
struct FolderRescanRelay;
struct LocalHTMLOverlaySettings;
struct ReplaySequenceEndingRelay;
struct ShowInput;

// The kinds, in the order of the show model's source cases.
enum class SourceSessionKind {
  blackmagic,
  composite,
  audioDevice,
  image,
  media,
  ndi,
  network,
  overlay,
  replay,
  statistics,
  uvc,
  web,
  window
};
inline constexpr std::size_t sourceSessionKindCount = 13;
SourceSessionKind sourceSessionKind(const ShowInput& input);

struct OperatorProductionSourceSessionFactory;

// What the factory hands a row besides the input and the status handler.
struct SourceSessionCollaborators {
  explicit SourceSessionCollaborators(const OperatorProductionSourceSessionFactory& factory)
      : factory(factory) {}

  const OperatorProductionSourceSessionFactory& factory;
  // The serial queue the row's session runs on; none where the session makes its own.
  std::optional<std::string> queueLabel;
  SourceDelayProofConfiguration delayProofConfiguration;
  std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
  std::weak_ptr<LiveAudioOutputController> liveAudioOutput;
  // NDI: the source takes PTZ and who owns it; none without a camera centre.
  std::function<void(bool supported, const Uuid& owner)> ptzChanged;
  // Network: the stream arrives at this many kilobits per second; none without a far end.
  std::function<void(std::int64_t kbps)> bitrateShort;
  StreamRelayKeeperFactory relayKeeperFactory;
  // HTML overlays: the values and on-air state the session starts with.
  std::map<std::string, OverlayParameterValue> overlayParameterValues;
  bool overlayIsOnAir = false;
};

using SourceSessionRow = std::function<std::shared_ptr<OperatorSourceSession>(
    const ShowInput&, OperatorSourceStatusHandler, const SourceSessionCollaborators&)>;

// The stored values of an overlay with bindings, resolved against its package and the
// data sources' rows; throws when the package cannot be loaded.
using OverlayPackageValueResolver = std::function<std::map<std::string, OverlayParameterValue>(
    const LocalHTMLOverlaySettings&, const DataSourceCoordinator*)>;

struct OperatorProductionSourceSessionFactory {
  std::shared_ptr<LiveVideoFrameStore> liveVideoFrames;
  std::shared_ptr<LiveAudioOutputController> liveAudioOutput;
  std::shared_ptr<CompositeRenderConfigurationStore> compositeRenderConfiguration;
  std::shared_ptr<OverlayTransitionStore> overlayTransitions;
  std::shared_ptr<OverlayRenderStateStore> overlayRenderState;
  std::shared_ptr<MediaTransportStore> mediaTransport;
  std::shared_ptr<FolderRescanRelay> folderRescans;
  std::shared_ptr<ReplaySequenceEndingRelay> replaySequenceEndings;
  std::shared_ptr<AutomationEventRelay> automationEvents;
  std::shared_ptr<DataSourceCoordinator> dataSources;
  std::shared_ptr<StreamRelayCameraLinks> relayCameras;
  std::shared_ptr<CamControlCenter> camControl;
  std::shared_ptr<CamFarEnd> camFarEnd;

  // One row per kind, indexed by SourceSessionKind; every row starts as the unavailable
  // session.
  std::array<SourceSessionRow, sourceSessionKindCount> rows = standardRows();
  StreamRelayKeeperFactory relayKeeperFactory = standardRelayKeeperFactory();
  OverlayPackageValueResolver overlayPackageValues = loadingOverlayPackages();

  static std::array<SourceSessionRow, sourceSessionKindCount> standardRows();
  static SourceSessionRow unavailableRow();
  static StreamRelayKeeperFactory standardRelayKeeperFactory();
  // Loads the package from its folder, resolves the stored values against what it
  // declares and puts the bound data over them, each binding's row read from the data
  // sources (none without them).
  static OverlayPackageValueResolver loadingOverlayPackages();

  SourceSessionRow& row(SourceSessionKind kind) { return rows[static_cast<std::size_t>(kind)]; }

  // Main thread. Never fails: every kind yields a session.
  std::shared_ptr<OperatorSourceSession> makeSession(
      const ShowInput& input, OperatorSourceStatusHandler statusHandler) const;
  // What makeSession hands the row of this input.
  SourceSessionCollaborators collaborators(const ShowInput& input) const;

  // The queue label of a kind's sessions for an input; none where the factory makes none.
  static std::optional<std::string> queueLabel(SourceSessionKind kind, const Uuid& inputID);

 private:
  std::function<void(std::int64_t)> farEnd(const Uuid& inputID) const;
  std::function<void(bool, const Uuid&)> ptzChanged(const Uuid& inputID) const;
  std::map<std::string, OverlayParameterValue> overlayParameterValues(
      const LocalHTMLOverlaySettings& overlay) const;
};

}  // namespace vorlantic

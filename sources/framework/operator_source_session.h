#pragma once

// The one interface of every source session. Every operation does nothing by default and
// both properties answer none, so any command may go to any session; a session class
// provides what its kind needs.
//
// What the runtime relies on: start() returns at once; stop() may return before the
// session has stopped and the session then reports stopped; a session is started at most
// once; reports may come from any thread. Sessions are held by shared_ptr: work a session
// queues holds it, and its destructor never waits for the main queue, where the runtime
// lets go of it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/control/ptz_command_fwd.h"
#include "model/statistics/statistics_snapshot_fwd.h"
#include "sources/framework/operator_source_lifecycle_state.h"
#include "sources/framework/overlay_capture_demand.h"
#include "sources/replay/replay_playback_sequence.h"

namespace vorlantic {

struct InputSynchronizationDelay;
struct OverlayParameterValue;
struct OverlayTextFont;
struct MediaFileInputSettings;
struct ImageInputSettings;
struct StatisticsInputSettings;

// Called by a session, from any thread, each time its state changes.
using OperatorSourceStatusHandler = std::function<void(const OperatorSourceLifecycleState&)>;

class OperatorSourceSession {
 public:
  virtual ~OperatorSourceSession() = default;

  virtual void start() {}
  virtual void stop() {}
  // Throws the session's error when the delay is refused.
  virtual void updateSynchronizationDelay(const InputSynchronizationDelay&) {}
  virtual void updateOverlayParameters(const std::map<std::string, OverlayParameterValue>&) {}
  virtual void updateOverlayFonts(const std::map<std::string, OverlayTextFont>&) {}
  virtual void setOverlayOnAir(bool) {}
  virtual void reloadOverlayPackage() {}
  virtual void refreshOverlayParameters() {}
  virtual void setCaptureDemand(OverlaySourceCaptureDemand) {}
  virtual void setTally(bool /*isProgram*/, bool /*isPreview*/) {}
  virtual void setPhoneOnThisNetwork(bool) {}
  virtual void sendPTZ(const PTZCommand&) {}
  // Read on the main thread when the state becomes reconnecting or running.
  virtual std::optional<std::string> signalLossReason() const { return std::nullopt; }
  virtual std::optional<std::string> connectionDetail() const { return std::nullopt; }
  virtual void playMedia(bool /*restartPlaylist*/) {}
  virtual void pauseMedia() {}
  virtual void nextMediaItem() {}
  virtual void previousMediaItem() {}
  virtual void goToMediaItem(int /*index*/) {}
  virtual void restartCurrentMediaItem() {}
  virtual void seekMedia(double /*to*/, bool /*precise*/) {}
  virtual void reshuffleMedia() {}
  virtual void updateMediaSettings(const MediaFileInputSettings&) {}
  virtual void updateMediaLoudnessGains(const std::map<std::string, double>&) {}
  virtual void updateImageSettings(const ImageInputSettings&) {}
  virtual void updateStatistics(const StatisticsSnapshot&) {}
  virtual void updateStatisticsSettings(const StatisticsInputSettings&) {}
  virtual void refreshImages() {}
  virtual void presentationMayHaveChanged() {}
  virtual void reloadWebPage(bool /*fromOrigin*/) {}
  virtual void mediaDidEnterProgram() {}
  virtual void mediaDidExitProgram() {}
  virtual void showReplayIdle(const ReplayPlaybackClip* /*clip: none when null*/) {}
  virtual void playReplay(const ReplayPlaybackSequence&) {}
  virtual void stopReplay() {}
};

struct ShowInput;

// Makes the session for one start of an input.
using OperatorSourceSessionFactory = std::function<std::shared_ptr<OperatorSourceSession>(
    const ShowInput&, OperatorSourceStatusHandler)>;

}  // namespace vorlantic

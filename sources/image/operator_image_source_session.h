#pragma once

// One image input of the live show: a still, an animated picture playing with its own
// delays and loop count, or a carousel of slides advancing on a timer with crossfades at
// the show's frame rate, under the input's Program rules. Pictures go to the live-picture
// hub, transport snapshots to the show's transport store, rescanned folder lists and the
// end of a non-looping carousel to main-thread handlers. Every operation only queues
// work on the session's one serial queue, where all of its state lives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/automation/automation_trigger.h"
#include "model/sources/image_input_settings.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_session.h"
#include "sources/image/image_file_reader.h"
#include "sources/media/media_playlist_transport.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class AnimatedImageFrames;
struct AnimatedImagePlayhead;
class CompositeRenderConfigurationStore;
struct CompositeRenderConfiguration;
class LiveVideoFrameStore;
class LiveVideoFrameSurface;
class MediaTransportStore;
class ProgramCompositor;
class ProgramPixelBufferPool;
class SerialQueue;
struct StillImage;
struct VideoSettings;

class OperatorImageSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorImageSourceSession> {
 public:
  // Both called on the main thread.
  using FolderRescanHandler = std::function<void(const std::vector<ImageItem>&)>;
  using AutomationEventHandler = std::function<void(AutomationTrigger)>;

  static constexpr std::int64_t slideTimerLeewayNanoseconds = 10'000'000;
  static constexpr std::int64_t animationTimerLeewayNanoseconds = 2'000'000;
  static constexpr std::int64_t transitionTimerLeewayNanoseconds = 1'000'000;
  static constexpr std::int64_t surfacePoolCapacity = 8;
  static constexpr std::uint64_t surfaceShortageReportIntervalNanoseconds = 60'000'000'000;
  static constexpr const char* noUsableImage = "No usable image";

  // "fi.quolbaxen.Vorlantic.operator.image." and the input id.
  static std::string queueLabel(const Uuid& inputID);

  struct Collaborators {
    Uuid inputID;
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::weak_ptr<MediaTransportStore> transportStore;
    std::shared_ptr<CompositeRenderConfigurationStore> configurationStore;
    OperatorSourceStatusHandler statusHandler;
    std::shared_ptr<SerialQueue> queue;  // null: the session makes its own, labelled
    ImageInputSettings settings;
    FolderRescanHandler folderRescanHandler;
    AutomationEventHandler automationEventHandler;
    MediaRandomSource random;  // empty: the system's
  };

  static std::shared_ptr<OperatorImageSourceSession> make(Collaborators collaborators);
  explicit OperatorImageSourceSession(Collaborators collaborators);
  ~OperatorImageSourceSession() override;

  void start() override;
  void stop() override;
  void setOverlayOnAir(bool onAir) override;
  void playMedia(bool restartPlaylist) override;
  void pauseMedia() override;
  void nextMediaItem() override;
  void previousMediaItem() override;
  void goToMediaItem(int index) override;
  void restartCurrentMediaItem() override;
  void reshuffleMedia() override;
  void updateImageSettings(const ImageInputSettings& settings) override;
  void refreshImages() override;
  void presentationMayHaveChanged() override;
  void mediaDidEnterProgram() override;
  void mediaDidExitProgram() override;

  // The items a followed folder holds now, ids kept by path; none without a folder.
  static std::optional<std::vector<ImageItem>> rescannedItems(const ImageInputSettings& settings);

  // Items whose file does not open with a header we decode (a sniff, never a decode).
  static int unavailableFileCount(const std::vector<ImageItem>& items, ImageUsabilityCache& sniffs);

  // Waits for the session's queue (for tests and measurement).
  std::uint64_t droppedTransitionFrameCount();

 private:
  struct DecodeTarget {
    ImageSize canvas;
    VideoPresentationMode presentationMode = VideoPresentationMode::fit;
    bool operator==(const DecodeTarget&) const = default;
  };
  template <class F>
  void enqueue(F work);

  DecodeTarget decodeTarget();
  void rebuildQueue(bool restart, bool forceShuffle);
  void reconcileQueue();
  std::shared_ptr<const StillImage> loadCurrentImage();
  void showCurrentSlide();
  // dueUptime: when the change was due (the slide timer's deadline); none: now.
  void show(const Uuid& itemID, bool crossfades, std::optional<std::uint64_t> dueUptime = {});
  // Armed for a slide's length from fromUptime; none: from now.
  void restartSlideTimerIfAdvancing(std::optional<std::uint64_t> fromUptime = {});
  void advance(bool loop, bool crossfades, std::optional<std::uint64_t> dueUptime = {});
  void pauseAdvancing();
  void prepare();
  void stopWork();
  void publishTransport(bool force);
  void rescanAtStart();
  void rescanAndReload();
  void enterProgram();
  void play(bool restartPlaylist);
  void stepBack();
  void jump(int index);
  void changeSettings(const ImageInputSettings& settings);
  void presentationChange();

  void showLoaded(const std::shared_ptr<const StillImage>& picture);
  void publish(const LiveVideoFrameSurface& surface);
  std::optional<LiveVideoFrameSurface> currentSurface();
  void showAnimationFrame();
  void restartFiniteAnimation();
  void startTransition(const LiveVideoFrameSurface& from, const LiveVideoFrameSurface& to,
                       std::function<void()> finish);
  bool prepareCompositor(const VideoSettings& settings);
  bool renderSlide(const LiveVideoFrameSurface& surface, std::size_t index,
                   const CompositeRenderConfiguration& configuration);
  void renderTransition(double progress);
  void reportSurfaceShortage();
  void transitionTick(std::uint64_t startUptime, double duration);
  const ImageItem* item(const std::optional<Uuid>& id) const;

  std::shared_ptr<SerialQueue> queue_;  // first: goes last
  const Uuid inputID_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::weak_ptr<MediaTransportStore> transportStore_;
  const std::shared_ptr<CompositeRenderConfigurationStore> configurationStore_;
  const OperatorSourceStatusHandler statusHandler_;
  const FolderRescanHandler folderRescanHandler_;
  const AutomationEventHandler automationEventHandler_;
  const MediaRandomSource random_;

  ImageInputSettings settings_;
  std::optional<MediaPlaylistTransport> transport_;
  std::optional<Uuid> currentItemID_;
  std::shared_ptr<const StillImage> currentImage_;
  std::unique_ptr<AnimatedImageFrames> animation_;
  std::unique_ptr<AnimatedImagePlayhead> playhead_;
  TimerHandle animationTimer_;
  TimerHandle slideTimer_;
  RepeatingTimer transitionTimer_;
  std::function<void()> transitionFinish_;
  std::unique_ptr<ProgramCompositor> compositor_;
  std::vector<PixelBuffer> slideCanvases_;
  std::unique_ptr<ProgramPixelBufferPool> surfacePool_;
  std::uint64_t droppedTransitionFrameCount_ = 0;
  std::uint64_t lastSurfaceShortageReport_ = 0;
  std::uint64_t sequenceNumber_ = 0;
  bool isAdvancing_ = false;
  bool isStopped_ = false;
  std::optional<std::uint64_t> slideStartedUptime_;
  std::optional<DecodeTarget> decodedFor_;
  ImageUsabilityCache sniffs_;
};

}  // namespace vorlantic

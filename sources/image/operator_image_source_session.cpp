#include "sources/image/operator_image_source_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

#include "model/input/input_transform.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "sources/image/animated_image_frames.h"
#include "sources/media/media_transport_store.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/program/program_compositor.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

namespace operator_image_source_session {

std::chrono::nanoseconds secondsAsNanoseconds(double seconds) {
  if (!(seconds > 0)) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(seconds, 1e9) * 1e9));
}

std::string standardizedPath(const std::string& path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::vector<Uuid> identifiers(const std::vector<ImageItem>& items) {
  std::vector<Uuid> ids;
  ids.reserve(items.size());
  for (const ImageItem& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace operator_image_source_session

using namespace operator_image_source_session;

std::string OperatorImageSourceSession::queueLabel(const Uuid& inputID) {
  return "fi.quolbaxen.Vorlantic.operator.image." + inputID.string();
}

std::shared_ptr<OperatorImageSourceSession> OperatorImageSourceSession::make(
    Collaborators collaborators) {
  return std::make_shared<OperatorImageSourceSession>(std::move(collaborators));
}

OperatorImageSourceSession::OperatorImageSourceSession(Collaborators c)
    : queue_(c.queue ? std::move(c.queue) : std::make_shared<SerialQueue>(queueLabel(c.inputID))),
      inputID_(c.inputID),
      liveVideoFrames_(std::move(c.liveVideoFrames)),
      transportStore_(std::move(c.transportStore)),
      configurationStore_(std::move(c.configurationStore)),
      statusHandler_(std::move(c.statusHandler)),
      folderRescanHandler_(std::move(c.folderRescanHandler)),
      automationEventHandler_(std::move(c.automationEventHandler)),
      random_(c.random ? std::move(c.random) : systemMediaRandomSource()),
      settings_(std::move(c.settings)),
      lastSurfaceShortageReport_(hostClockNanoseconds()) {}

OperatorImageSourceSession::~OperatorImageSourceSession() {
  animationTimer_.cancel();
  slideTimer_.cancel();
  transitionTimer_.cancel();
}

template <class F>
void OperatorImageSourceSession::enqueue(F work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    const std::shared_ptr<OperatorImageSourceSession> self = weak.lock();
    if (!self || self->isStopped_) return;
    work(*self);
  });
}

void OperatorImageSourceSession::start() {
  enqueue([](OperatorImageSourceSession& s) { s.prepare(); });
}

void OperatorImageSourceSession::stop() {
  enqueue([](OperatorImageSourceSession& s) { s.stopWork(); });
}

void OperatorImageSourceSession::setOverlayOnAir(bool onAir) {
  if (onAir) enqueue([](OperatorImageSourceSession& s) { s.restartFiniteAnimation(); });
}

void OperatorImageSourceSession::playMedia(bool restartPlaylist) {
  enqueue([restartPlaylist](OperatorImageSourceSession& s) { s.play(restartPlaylist); });
}

void OperatorImageSourceSession::pauseMedia() {
  enqueue([](OperatorImageSourceSession& s) { s.pauseAdvancing(); });
}

void OperatorImageSourceSession::nextMediaItem() {
  enqueue([](OperatorImageSourceSession& s) { s.advance(true, true); });
}

void OperatorImageSourceSession::previousMediaItem() {
  enqueue([](OperatorImageSourceSession& s) { s.stepBack(); });
}

void OperatorImageSourceSession::goToMediaItem(int index) {
  enqueue([index](OperatorImageSourceSession& s) { s.jump(index); });
}

void OperatorImageSourceSession::restartCurrentMediaItem() {
  enqueue([](OperatorImageSourceSession& s) {
    s.showCurrentSlide();
    s.restartSlideTimerIfAdvancing();
  });
}

void OperatorImageSourceSession::reshuffleMedia() {
  enqueue([](OperatorImageSourceSession& s) {
    s.rebuildQueue(true, true);
    s.showCurrentSlide();
    s.restartSlideTimerIfAdvancing();
  });
}

void OperatorImageSourceSession::updateImageSettings(const ImageInputSettings& settings) {
  enqueue([settings](OperatorImageSourceSession& s) { s.changeSettings(settings); });
}

void OperatorImageSourceSession::refreshImages() {
  enqueue([](OperatorImageSourceSession& s) { s.rescanAndReload(); });
}

void OperatorImageSourceSession::presentationMayHaveChanged() {
  enqueue([](OperatorImageSourceSession& s) { s.presentationChange(); });
}

void OperatorImageSourceSession::mediaDidEnterProgram() {
  enqueue([](OperatorImageSourceSession& s) { s.enterProgram(); });
}

void OperatorImageSourceSession::mediaDidExitProgram() {
  enqueue([](OperatorImageSourceSession& s) {
    if (!s.settings_.advancesContinuously && s.settings_.pausesOnProgramOut) s.pauseAdvancing();
  });
}

std::uint64_t OperatorImageSourceSession::droppedTransitionFrameCount() {
  return queue_->sync([this] { return droppedTransitionFrameCount_; });
}

const ImageItem* OperatorImageSourceSession::item(const std::optional<Uuid>& id) const {
  if (!id) return nullptr;
  for (const ImageItem& candidate : settings_.items)
    if (candidate.id == *id) return &candidate;
  return nullptr;
}

OperatorImageSourceSession::DecodeTarget OperatorImageSourceSession::decodeTarget() {
  DecodeTarget target;
  if (!configurationStore_) return target;
  std::lock_guard lock(configurationStore_->lock());
  const CompositeRenderConfiguration& configuration = configurationStore_->configurationLocked();
  target.canvas = {static_cast<double>(configuration.video.width),
                   static_cast<double>(configuration.video.height)};
  target.presentationMode = configuration.video.inputConversion.presentationMode;
  if (const auto found = configuration.inputsByID.find(inputID_);
      found != configuration.inputsByID.end() && found->second.videoConversionOverride)
    target.presentationMode = found->second.videoConversionOverride->presentationMode;
  return target;
}

void OperatorImageSourceSession::rebuildQueue(bool restart, bool forceShuffle) {
  transport_ = MediaPlaylistTransport(identifiers(settings_.items),
                                      forceShuffle || settings_.shufflesImages, random_);
  if (!restart && item(currentItemID_)) {
    transport_->currentItemID = currentItemID_;
  } else {
    currentItemID_ = transport_->currentItemID;
    currentImage_.reset();
  }
}

void OperatorImageSourceSession::reconcileQueue() {
  if (!transport_) {
    transport_ =
        MediaPlaylistTransport(identifiers(settings_.items), settings_.shufflesImages, random_);
    currentItemID_ = transport_->currentItemID;
    currentImage_.reset();
    return;
  }
  transport_->reconcile(identifiers(settings_.items), settings_.shufflesImages, random_);
  const std::optional<Uuid> before = currentItemID_;
  currentItemID_ = transport_->currentItemID;
  if (currentItemID_ != before) currentImage_.reset();
}

std::shared_ptr<const StillImage> OperatorImageSourceSession::loadCurrentImage() {
  if (settings_.items.empty()) return nullptr;
  const DecodeTarget target = decodeTarget();
  for (std::size_t attempt = 0; attempt < settings_.items.size(); ++attempt) {
    if (const ImageItem* current = item(currentItemID_)) {
      const std::filesystem::path file(current->filePath);
      if (std::optional<PixelBuffer> picture =
              ImageFileReader::image(file, target.canvas, target.presentationMode)) {
        if (std::shared_ptr<const StillImage> still = ImageFileReader::stillImage(*picture)) {
          animationTimer_.cancel();
          animationTimer_ = {};
          animation_ = AnimatedImageFrames::make(file, target.canvas, target.presentationMode,
                                                 AnimatedImageFrames::sessionBudgetBytes);
          playhead_ = animation_ ? std::make_unique<AnimatedImagePlayhead>(
                                       AnimatedImagePlayhead{animation_->timing(), 0, 0})
                                 : nullptr;
          decodedFor_ = target;
          return still;
        }
      }
    }
    // Missing or unreadable: skipped in play order.
    if (!transport_) return nullptr;
    currentItemID_ = transport_->advance(true);
    if (!currentItemID_) return nullptr;
  }
  return nullptr;
}

void OperatorImageSourceSession::showCurrentSlide() {
  std::shared_ptr<const StillImage> picture = loadCurrentImage();
  if (!picture) {
    publishTransport(true);
    return;
  }
  currentImage_ = picture;
  showLoaded(picture);
  slideStartedUptime_ = hostClockNanoseconds();
  publishTransport(true);
}

void OperatorImageSourceSession::show(const Uuid& itemID, bool crossfades,
                                      std::optional<std::uint64_t> dueUptime) {
  const std::uint64_t now = hostClockNanoseconds();
  // The slide starts when its change was due, so that neither a late timer nor the
  // set-up below moves the changes after it.
  const std::uint64_t start = dueUptime && *dueUptime <= now ? *dueUptime : now;
  const std::optional<LiveVideoFrameSurface> outgoing = currentSurface();
  currentItemID_ = itemID;
  std::shared_ptr<const StillImage> picture = loadCurrentImage();
  if (!picture) {
    publishTransport(true);
    return;
  }
  currentImage_ = picture;
  slideStartedUptime_ = start;
  publishTransport(true);
  restartSlideTimerIfAdvancing(start);
  if (crossfades && settings_.transitionDuration > 0 && outgoing) {
    std::optional<LiveVideoFrameSurface> incoming;
    if (animation_)
      if (std::optional<PixelBuffer> first = animation_->frame(0))
        incoming = LiveVideoFrameSurface::pixelBuffer(std::move(*first));
    if (!incoming) incoming = LiveVideoFrameSurface::image(picture);
    startTransition(*outgoing, *incoming, [this, picture] { showLoaded(picture); });
  } else {
    showLoaded(picture);
  }
}

void OperatorImageSourceSession::restartSlideTimerIfAdvancing(
    std::optional<std::uint64_t> fromUptime) {
  slideTimer_.cancel();
  slideTimer_ = {};
  if (!isAdvancing_ || isStopped_ || settings_.items.size() < 2) return;
  const std::uint64_t now = hostClockNanoseconds();
  const std::uint64_t due =
      fromUptime.value_or(now) +
      static_cast<std::uint64_t>(secondsAsNanoseconds(settings_.slideDuration).count());
  slideTimer_ = queue_->after(std::chrono::nanoseconds(due > now ? due - now : 0),
                              [weak = weak_from_this(), due] {
                                const auto self = weak.lock();
                                if (self && !self->isStopped_) self->advance(false, true, due);
                              });
}

void OperatorImageSourceSession::advance(bool loop, bool crossfades,
                                         std::optional<std::uint64_t> dueUptime) {
  if (isStopped_ || settings_.items.size() < 2) return;
  std::optional<Uuid> next;
  if (transport_) next = transport_->advance(loop || settings_.loops);
  if (next) {
    show(*next, crossfades, dueUptime);
    return;
  }
  pauseAdvancing();
  publishTransport(true);
  if (automationEventHandler_)
    MainQueue::shared().async(
        [handler = automationEventHandler_] { handler(AutomationTrigger::carouselFinished); });
}

void OperatorImageSourceSession::pauseAdvancing() {
  isAdvancing_ = false;
  slideTimer_.cancel();
  slideTimer_ = {};
  publishTransport(true);
}

void OperatorImageSourceSession::play(bool restartPlaylist) {
  if (restartPlaylist) {
    rebuildQueue(true, false);
    showCurrentSlide();
  }
  if (!isStopped_ && settings_.items.size() >= 2) {
    isAdvancing_ = true;
    restartSlideTimerIfAdvancing();
  }
  publishTransport(true);
}

void OperatorImageSourceSession::stepBack() {
  currentItemID_ = transport_ ? transport_->goBack(settings_.loops) : std::nullopt;
  showCurrentSlide();
  restartSlideTimerIfAdvancing();
}

void OperatorImageSourceSession::jump(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= settings_.items.size()) return;
  const Uuid target = settings_.items[static_cast<std::size_t>(index)].id;
  if (currentItemID_ == target) {
    showCurrentSlide();
    restartSlideTimerIfAdvancing();
    return;
  }
  if (transport_) {
    const std::vector<Uuid>& order = transport_->order.itemIDs;
    if (std::find(order.begin(), order.end(), target) != order.end())
      transport_->currentItemID = target;
  }
  show(target, true);
}

void OperatorImageSourceSession::changeSettings(const ImageInputSettings& settings) {
  const ImageInputSettings old = std::exchange(settings_, settings);
  if (old.shufflesImages != settings_.shufflesImages) {
    rebuildQueue(false, false);
    showCurrentSlide();
    restartSlideTimerIfAdvancing();
  } else if (old.items != settings_.items) {
    reconcileQueue();
    showCurrentSlide();
    restartSlideTimerIfAdvancing();
  } else if (old.slideDuration != settings_.slideDuration) {
    restartSlideTimerIfAdvancing();
  }
}

std::optional<std::vector<ImageItem>> OperatorImageSourceSession::rescannedItems(
    const ImageInputSettings& settings) {
  if (!settings.folderPath) return std::nullopt;
  std::map<std::string, Uuid> idsByPath;
  for (const ImageItem& stored : settings.items)
    idsByPath[standardizedPath(stored.filePath)] = stored.id;
  std::vector<ImageItem> items;
  for (const std::filesystem::path& file : ImageFileReader::images(*settings.folderPath)) {
    const std::string path = standardizedPath(file.string());
    const auto found = idsByPath.find(path);
    items.push_back({found != idsByPath.end() ? found->second : Uuid::random(), path});
  }
  return items;
}

void OperatorImageSourceSession::rescanAtStart() {
  if (!settings_.folderPath) return;
  std::error_code error;
  if (!std::filesystem::is_directory(*settings_.folderPath, error)) return;
  std::optional<std::vector<ImageItem>> items = rescannedItems(settings_);
  if (!items || *items == settings_.items) return;
  settings_.items = *items;
  if (folderRescanHandler_)
    MainQueue::shared().async(
        [handler = folderRescanHandler_, items = std::move(*items)] { handler(items); });
}

void OperatorImageSourceSession::rescanAndReload() {
  if (std::optional<std::vector<ImageItem>> items = rescannedItems(settings_);
      items && *items != settings_.items) {
    settings_.items = *items;
    reconcileQueue();
    if (folderRescanHandler_)
      MainQueue::shared().async(
          [handler = folderRescanHandler_, items = std::move(*items)] { handler(items); });
  }
  currentImage_.reset();
  showCurrentSlide();
  restartSlideTimerIfAdvancing();
}

void OperatorImageSourceSession::presentationChange() {
  if (!decodedFor_ || !currentImage_) return;
  if (decodeTarget() == *decodedFor_) return;
  currentImage_.reset();
  showCurrentSlide();
}

void OperatorImageSourceSession::enterProgram() {
  restartFiniteAnimation();
  if (settings_.advancesContinuously) return;
  if (!isStopped_ && settings_.items.size() >= 2) {
    if (settings_.restartsOnProgramIn) {
      rebuildQueue(true, false);
      showCurrentSlide();
    }
    if (settings_.advancesOnProgramIn) {
      isAdvancing_ = true;
      restartSlideTimerIfAdvancing();
    }
  }
  publishTransport(true);
}

void OperatorImageSourceSession::prepare() {
  rescanAtStart();
  rebuildQueue(true, false);
  if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::running());
  showCurrentSlide();
  if (settings_.advancesContinuously && !isStopped_ && settings_.items.size() >= 2) {
    isAdvancing_ = true;
    restartSlideTimerIfAdvancing();
  }
  publishTransport(true);
}

void OperatorImageSourceSession::stopWork() {
  isStopped_ = true;
  animationTimer_.cancel();
  animationTimer_ = {};
  slideTimer_.cancel();
  slideTimer_ = {};
  transitionTimer_.cancel();
  transitionFinish_ = {};
  isAdvancing_ = false;
  currentImage_.reset();
  animation_.reset();
  playhead_.reset();
  compositor_.reset();
  slideCanvases_.clear();
  surfacePool_.reset();
  if (const auto hub = liveVideoFrames_.lock()) hub->withdrawFrame(inputID_);
  MainQueue::shared().async([store = transportStore_, id = inputID_] {
    if (const auto transport = store.lock()) transport->remove(id);
  });
  if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::stopped());
}

void OperatorImageSourceSession::publishTransport(bool force) {
  MediaTransportSnapshot snapshot;
  snapshot.inputID = inputID_;
  snapshot.kind = MediaTransportSnapshot::Kind::imageCarousel;
  if (const ImageItem* current = item(currentItemID_)) {
    snapshot.itemID = current->id;
    snapshot.filename = std::filesystem::path(current->filePath).filename().string();
  } else {
    snapshot.filename = noUsableImage;
  }
  if (settings_.items.size() >= 2) {
    snapshot.duration = settings_.slideDuration;
    if (slideStartedUptime_)
      snapshot.elapsed =
          std::min(settings_.slideDuration,
                   static_cast<double>(hostClockNanoseconds() - *slideStartedUptime_) / 1e9);
  }
  if (!settings_.loops) snapshot.playlistRemainingDuration = 0.0;
  snapshot.isPlaying = isAdvancing_;
  snapshot.unavailableFileCount = unavailableFileCount(settings_.items, sniffs_);
  MainQueue::shared().async([store = transportStore_, snapshot = std::move(snapshot), force] {
    if (const auto transport = store.lock()) transport->publish(snapshot, force);
  });
}

int OperatorImageSourceSession::unavailableFileCount(const std::vector<ImageItem>& items,
                                                     ImageUsabilityCache& sniffs) {
  int count = 0;
  for (const ImageItem& each : items)
    if (!sniffs.isUsable(each.filePath)) ++count;
  sniffs.prune(items.size());
  return count;
}

void OperatorImageSourceSession::showLoaded(const std::shared_ptr<const StillImage>& picture) {
  if (animation_) {
    if (playhead_) {
      playhead_->frame = 0;
      playhead_->completedLoops = 0;
    }
    showAnimationFrame();
    return;
  }
  publish(LiveVideoFrameSurface::image(picture));
}

void OperatorImageSourceSession::publish(const LiveVideoFrameSurface& surface) {
  MediaTimestamp now;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const MediaHostClockError&) {
    return;
  }
  ++sequenceNumber_;
  const TimestampedMediaSampleDescriptor descriptor{
      inputID_, MediaStreamKind::video, {now, MediaDuration(), sequenceNumber_}};
  if (const auto hub = liveVideoFrames_.lock()) hub->publish(descriptor, surface, false);
}

std::optional<LiveVideoFrameSurface> OperatorImageSourceSession::currentSurface() {
  if (animation_ && playhead_)
    if (std::optional<PixelBuffer> frame = animation_->frame(playhead_->frame))
      return LiveVideoFrameSurface::pixelBuffer(std::move(*frame));
  if (currentImage_) return LiveVideoFrameSurface::image(currentImage_);
  return std::nullopt;
}

void OperatorImageSourceSession::showAnimationFrame() {
  animationTimer_.cancel();
  animationTimer_ = {};
  if (isStopped_ || !animation_ || !playhead_) return;
  // A frame that cannot be made is skipped; its delay still passes.
  if (std::optional<PixelBuffer> frame = animation_->frame(playhead_->frame))
    publish(LiveVideoFrameSurface::pixelBuffer(std::move(*frame)));
  const AnimatedImageTiming& timing = playhead_->timing;
  if (timing.loopCount && playhead_->completedLoops >= *timing.loopCount) return;
  const double delay = timing.delays[static_cast<std::size_t>(playhead_->frame)];
  animationTimer_ = queue_->after(secondsAsNanoseconds(delay), [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || self->isStopped_) return;
    if (self->playhead_ && self->playhead_->advance())
      self->showAnimationFrame();
    else
      self->animationTimer_ = {};
  });
}

void OperatorImageSourceSession::restartFiniteAnimation() {
  if (!animation_ || !playhead_ || !playhead_->timing.loopCount) return;
  if (!transitionTimer_.isCancelled()) return;  // the crossfade's end starts it
  playhead_->frame = 0;
  playhead_->completedLoops = 0;
  showAnimationFrame();
}

void OperatorImageSourceSession::startTransition(const LiveVideoFrameSurface& from,
                                                 const LiveVideoFrameSurface& to,
                                                 std::function<void()> finish) {
  transitionTimer_.cancel();
  transitionFinish_ = {};  // a replaced transition never finishes
  const CompositeRenderConfiguration configuration =
      configurationStore_ ? configurationStore_->configuration() : CompositeRenderConfiguration{};
  const FrameRate rate = configuration.video.frameRate;
  if (rate.numerator <= 0 || rate.denominator <= 0 || !prepareCompositor(configuration.video) ||
      !renderSlide(from, 0, configuration) || !renderSlide(to, 1, configuration)) {
    finish();  // cut in
    return;
  }
  const std::uint64_t start = hostClockNanoseconds();
  const std::int64_t interval = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(static_cast<double>(rate.denominator) * 1e9 /
                                   static_cast<double>(rate.numerator)));
  const double duration = settings_.transitionDuration;
  transitionFinish_ = std::move(finish);
  transitionTimer_ = queue_->every(std::chrono::nanoseconds(0), std::chrono::nanoseconds(interval),
                                   std::chrono::nanoseconds(transitionTimerLeewayNanoseconds),
                                   [weak = weak_from_this(), start, duration] {
                                     if (const auto self = weak.lock(); self && !self->isStopped_)
                                       self->transitionTick(start, duration);
                                   });
}

void OperatorImageSourceSession::transitionTick(std::uint64_t startUptime, double duration) {
  const double elapsed = static_cast<double>(hostClockNanoseconds() - startUptime) / 1e9;
  const double progress = std::min(elapsed / duration, 1.0);
  renderTransition(progress);
  if (progress < 1) return;
  // The timer's task is released on cancel: nothing captured is used after it.
  std::function<void()> finish = std::exchange(transitionFinish_, {});
  transitionTimer_.cancel();
  if (finish) finish();
}

bool OperatorImageSourceSession::prepareCompositor(const VideoSettings& settings) {
  if (compositor_ && !slideCanvases_.empty() && slideCanvases_[0].width() == settings.width &&
      slideCanvases_[0].height() == settings.height)
    return true;
  const auto fail = [this] {
    compositor_.reset();
    slideCanvases_.clear();
    surfacePool_.reset();
    return false;
  };
  if (settings.width <= 0 || settings.height <= 0) return fail();
  compositor_.reset();
  slideCanvases_.clear();
  try {
    compositor_ = std::make_unique<ProgramCompositor>();
  } catch (const std::exception&) {
    return fail();
  }
  for (int i = 0; i < 2; ++i) {
    std::optional<PixelBuffer> canvas = PixelBuffer::make(settings.width, settings.height);
    if (!canvas) return fail();
    slideCanvases_.push_back(std::move(*canvas));
  }
  surfacePool_ = std::make_unique<ProgramPixelBufferPool>(settings.width, settings.height,
                                                          surfacePoolCapacity);
  return true;
}

bool OperatorImageSourceSession::renderSlide(const LiveVideoFrameSurface& surface,
                                             std::size_t index,
                                             const CompositeRenderConfiguration& configuration) {
  if (!compositor_ || index >= slideCanvases_.size()) return false;
  VideoPresentationMode mode = configuration.video.inputConversion.presentationMode;
  if (const auto found = configuration.inputsByID.find(inputID_);
      found != configuration.inputsByID.end() && found->second.videoConversionOverride)
    mode = found->second.videoConversionOverride->presentationMode;
  const ProgramCompositeLayer layer{
      surface, mode, 1.0, InputTransform::default_(), std::nullopt, std::nullopt, std::nullopt};
  try {
    compositor_->renderComposite(std::span<const ProgramCompositeLayer>(&layer, 1),
                                 configuration.video, slideCanvases_[index],
                                 ProgramCompositor::Destination::pixelBuffer);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void OperatorImageSourceSession::renderTransition(double progress) {
  if (!compositor_ || slideCanvases_.size() != 2 || !surfacePool_) return;
  std::optional<PixelBuffer> buffer = surfacePool_->makePixelBuffer();
  if (!buffer) {
    ++droppedTransitionFrameCount_;
    reportSurfaceShortage();
    return;
  }
  // Straight into the pooled buffer that is published.
  try {
    compositor_->crossfade(slideCanvases_[0], slideCanvases_[1], progress, *buffer);
  } catch (const std::exception&) {
    return;
  }
  publish(LiveVideoFrameSurface::pixelBuffer(std::move(*buffer)));
}

void OperatorImageSourceSession::reportSurfaceShortage() {
  const std::uint64_t now = hostClockNanoseconds();
  if (now - lastSurfaceShortageReport_ < surfaceShortageReportIntervalNanoseconds) return;
  lastSurfaceShortageReport_ = now;
  const std::string id = inputID_.string();
  VorlanticLog::video().default_(
      "An Image transition dropped {} frames because every surface it published was still being "
      "read: {}",
      droppedTransitionFrameCount_, VorlanticLog::Private(id));
}

}  // namespace vorlantic

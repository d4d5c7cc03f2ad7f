#pragma once

// One camera as a stream of pictures for one camera input: opened in the saved format,
// every picture converted into our own pooled BGRA buffers, stamped on the host clock, and
// watched for stalls ("signal lost") and their end.
//
// Start, stop and configuration run on the session queue. Pictures are handled on the
// camera stream's own delivery thread; the liveness timer and the statistics run on the
// samples queue; both share the picture state under one short lock, taken by the timer
// four times a second. Every hand-off holds the adapter weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "model/media/media_timing.h"
#include "model/sources/uvc_input_settings.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "sources/capture/camera_capture_error.h"
#include "sources/capture/camera_device_catalog.h"
#include "sources/capture/camera_frame_copier.h"
#include "sources/capture/camera_timestamp_translator.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

// One captured picture with its descriptor; copying it shares the buffer.
struct CameraCapturedSample {
  TimestampedMediaSampleDescriptor descriptor;
  PixelBuffer picture;
};

class CameraCaptureAdapter : public std::enable_shared_from_this<CameraCaptureAdapter> {
 public:
  using SampleHandler = std::function<void(const CameraCapturedSample&)>;
  using StatusHandler = std::function<void(const CameraCaptureStatus&)>;
  using DropHandler = std::function<void(MediaStreamKind)>;
  using ClockHandler = std::function<void(std::int64_t)>;
  using Completion = std::function<void(const std::optional<CameraCaptureError>&)>;

  static constexpr const char* sessionQueueLabel = "fi.quolbaxen.Vorlantic.capture.session";
  static constexpr const char* samplesQueueLabel = "fi.quolbaxen.Vorlantic.capture.samples";
  static constexpr std::int64_t signalLossNanoseconds = 2'000'000'000;

  static std::shared_ptr<CameraCaptureAdapter> make(Uuid inputID, UVCInputSettings settings,
                                                    SampleHandler sampleHandler,
                                                    StatusHandler statusHandler,
                                                    DropHandler dropHandler,
                                                    ClockHandler clockHandler);
  ~CameraCaptureAdapter();

  void start(Completion completion);
  void stop(std::function<void()> completion = {});
  void statistics(std::function<void(const CameraCaptureStatistics&)> completion);

  const Uuid& inputID() const { return inputID_; }
  const UVCInputSettings& settings() const { return settings_; }

  // The retained bytes of a picture, for the delay line's accounting.
  static std::int64_t retainedByteCount(const PixelBuffer& picture);

  // The stream's delivery: public for the backends' tests.
  void handleFrame(const CameraFrame& frame);
  void handleDrop();

 private:
  CameraCaptureAdapter(Uuid inputID, UVCInputSettings settings, SampleHandler sampleHandler,
                       StatusHandler statusHandler, DropHandler dropHandler,
                       ClockHandler clockHandler);
  void startOnSessionQueue(const Completion& completion);
  void configure();
  void startVideoLivenessMonitoring();
  void stopVideoLivenessMonitoring();
  void livenessTick();
  void report(const CameraCaptureStatus& status) const;

  const Uuid inputID_;
  const UVCInputSettings settings_;
  const SampleHandler sampleHandler_;
  const StatusHandler statusHandler_;
  const DropHandler dropHandler_;
  const ClockHandler clockHandler_;
  SerialQueue sessionQueue_;
  SerialQueue outputQueue_;

  // Session queue only.
  std::unique_ptr<CameraStream> stream_;

  std::mutex samplesLock_;
  CaptureFrameClockJudge clockJudge_;
  CameraFrameCopier videoFrameCopier_;
  std::uint64_t videoSequenceNumber_ = 0;
  std::uint64_t droppedVideoSampleCount_ = 0;
  std::optional<std::uint64_t> lastVideoSampleUptimeNanoseconds_;
  bool hasReportedVideoSignalLoss_ = false;
  std::uint64_t longestVideoGapNanoseconds_ = 0;
  std::uint64_t longestVideoGapBeforeLoss_ = 0;
  RepeatingTimer videoLivenessTimer_;
};

}  // namespace vorlantic

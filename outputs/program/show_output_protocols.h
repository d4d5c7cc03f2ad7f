#pragma once

// What the show outputs controller needs of each output controller. Each has one
// implementing controller; tests put their own in its place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/audio/audio_mix.h"
#include "model/outputs/ndi_output_statistics.h"
#include "model/show/show.h"

namespace vorlantic {

class InputRecordingAudioTaps;
class InputRecordingVideoTaps;
class NDIMultiviewPicture;
class ProgramAudioTap;
class ProgramOutputTap;

class ShowStreamOutput {
 public:
  virtual ~ShowStreamOutput() = default;
  virtual bool isRunning() const = 0;
  virtual bool isStarting() const = 0;
  // Running: tears streaming down as beginTeardown() does; otherwise starts it.
  virtual void toggle(const StreamOutputSettings& settings, const VideoSettings& video,
                      int audioSampleRate, const std::shared_ptr<ProgramOutputTap>& videoTap,
                      const std::shared_ptr<ProgramAudioTap>& audioTap) = 0;
  // Stops, and abandons a start still under way.
  virtual void beginTeardown() = 0;
};

class ShowRecordingOutput {
 public:
  using StopCompletion = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~ShowRecordingOutput() = default;
  virtual bool isRunning() const = 0;
  virtual bool isStarting() const = 0;
  // Starts when stopped, else stops and finishes the file.
  virtual void toggle(const RecordingOutputSettings& settings,
                      const std::optional<std::filesystem::path>& showFolder,
                      const std::string& showName, const VideoSettings& video,
                      std::int64_t audioSampleRate,
                      const std::shared_ptr<ProgramOutputTap>& videoTap,
                      const std::shared_ptr<ProgramAudioTap>& audioTap) = 0;
  virtual void stop(StopCompletion completion = {}) = 0;
};

class ShowInputRecordingOutput {
 public:
  struct Request {
    Show show;
    std::optional<std::filesystem::path> showFolder;  // none for a show never saved
    std::string showName;
    std::shared_ptr<InputRecordingVideoTaps> videoTaps;
    std::shared_ptr<InputRecordingAudioTaps> audioTaps;
  };

  virtual ~ShowInputRecordingOutput() = default;
  virtual bool isRunning() const = 0;
  virtual bool isStarting() const = 0;
  // Stops when running or starting, else starts.
  virtual void toggle(const Request& request) = 0;
  virtual void stop() = 0;
};

class ShowNDIOutput {
 public:
  // Makes the multiview's picture source; none when it cannot.
  using MultiviewPictureMaker = std::function<std::shared_ptr<NDIMultiviewPicture>()>;

  virtual ~ShowNDIOutput() = default;
  virtual bool isRunning() const = 0;
  virtual bool isStarting() const = 0;
  virtual bool isSendingMultiview() const = 0;
  virtual NDIOutputStatistics statistics() const = 0;
  // Starts when stopped, else stops.
  virtual void toggle(const NDIOutputSettings& settings, const std::string& showName,
                      const std::map<AudioMix, std::string>& busNames, const VideoSettings& video,
                      std::int64_t audioSampleRate,
                      const std::shared_ptr<ProgramOutputTap>& videoTap,
                      const std::shared_ptr<ProgramAudioTap>& audioTap,
                      MultiviewPictureMaker multiview) = 0;
  // Stops, and abandons a start under way.
  virtual void stop() = 0;
};

class ShowExternalProgramOutput {
 public:
  virtual ~ShowExternalProgramOutput() = default;
  virtual bool isRunning() const = 0;
  virtual bool usesAnyDisplay() const = 0;
  virtual void start(const std::shared_ptr<ProgramOutputTap>& tap, double framesPerSecond) = 0;
  virtual void stop() = 0;
};

class ShowSDIOutput {
 public:
  virtual ~ShowSDIOutput() = default;
  virtual bool isRunning() const = 0;
  virtual void start(const SDIOutputSettings& settings, const VideoSettings& video,
                     std::int64_t audioSampleRate,
                     const std::shared_ptr<ProgramOutputTap>& videoTap,
                     const std::shared_ptr<ProgramAudioTap>& audioTap) = 0;
  virtual void stop() = 0;
};

class ShowPlenavo {
 public:
  virtual ~ShowPlenavo() = default;
  virtual bool isRunning() const = 0;
  // Ends the session once nothing holds it; answered calls `done` on the main queue.
  virtual void endOnceFree(std::function<void()> done) = 0;
};

}  // namespace vorlantic

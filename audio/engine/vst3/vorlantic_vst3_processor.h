#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/vst3/vst3_effect_chain_processor.h"
#include "audio/vst3_interfaces/vst3_interfaces.h"
#include "model/audio/live_audio_vst3_state_capture.h"
#include "model/audio/vorlantic_vst3_state.h"
#include "model/coding/coding.h"
#include "platform/error.h"

namespace vorlantic {

class VorlanticVST3EditorSession;
struct VST3EditorAccessory;

namespace vst3 {
class VST3ParameterChanges;
}

enum class VorlanticVST3ProcessorErrorCode : int {
  invalidConfiguration = 1,
  moduleUnavailable = 2,
  classUnavailable = 3,
  pluginUnusable = 4,
  unsupportedMainBuses = 5,
  stateRefused = 6,
  preparationFailed = 7,
  stateCaptureFailed = 8,
  editorUnavailable = 9,
  editorNotOnMainThread = 10,
  notOnMainThread = 12,
};

class VorlanticVST3ProcessorError : public Error {
 public:
  static constexpr const char* domain = "fi.quolbaxen.Vorlantic.VST3Processor";
  VorlanticVST3ProcessorError(VorlanticVST3ProcessorErrorCode code, std::string text,
                              std::string failureReason = {});
  VorlanticVST3ProcessorErrorCode code() const noexcept { return code_; }
  // The module loader's own words; empty for every other failure.
  const std::string& failureReason() const noexcept { return failureReason_; }

 private:
  VorlanticVST3ProcessorErrorCode code_;
  std::string failureReason_;
};

// The handler given to a plug-in's controller: edits made in its editor go through a
// single-producer single-consumer ring into the next processed block.
class VorlanticComponentHandler final : public vst3::IComponentHandler {
 public:
  struct Entry {
    vst3::ParamID parameterID = 0xFFFFFFFF;
    vst3::ParamValue value = 0;
  };

  explicit VorlanticComponentHandler(std::int32_t parameterCount);

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;
  vst3::tresult beginEdit(vst3::ParamID) override { return vst3::kResultOk; }
  // Producer side; false (1) when the ring is full.
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::tresult endEdit(vst3::ParamID) override { return vst3::kResultOk; }
  vst3::tresult restartComponent(vst3::int32) override { return vst3::kResultOk; }

  // Consumer side: empties `changes`, then moves every pending edit into it as a point
  // at offset 0. Allocates nothing.
  void transferChangesTo(vst3::VST3ParameterChanges& changes) noexcept;

  std::uint64_t capacity() const noexcept { return capacity_; }
  std::uint64_t refusedEditCount() const noexcept {
    return refusedEditCount_.load(std::memory_order_relaxed);
  }

 private:
  std::uint64_t capacity_;
  std::vector<Entry> entries_;
  std::atomic<std::uint64_t> readIndex_{0};
  std::atomic<std::uint64_t> writeIndex_{0};
  std::atomic<std::uint64_t> refusedEditCount_{0};
  std::atomic<vst3::uint32> referenceCount_{1};
};

// One audio-effect class of one VST3 module running in this process: loaded,
// connected, restored, negotiated to a stereo (else mono) main bus and processing 32-bit
// float blocks in place. Created and released on the main thread; blocks on one
// processing thread. Every operation is virtual so that a fake can stand in for it.
class VorlanticVST3Processor : public VST3EffectProcessing {
 public:
  struct ProcessorHost;

  // A prepared, processing effect. Throws VorlanticVST3ProcessorError.
  static std::shared_ptr<VorlanticVST3Processor> create(const std::string& modulePath,
                                                        const std::string& classIdentifier,
                                                        double sampleRate,
                                                        std::uint64_t maximumFrameCount,
                                                        const std::optional<Data>& componentState,
                                                        const std::optional<Data>& controllerState);
  // Tears the effect down; on the main thread.
  ~VorlanticVST3Processor() override;
  VorlanticVST3Processor(const VorlanticVST3Processor&) = delete;
  VorlanticVST3Processor& operator=(const VorlanticVST3Processor&) = delete;

  std::uint64_t latencySampleCount() const noexcept override { return latencySampleCount_; }
  std::uint64_t tailSampleCount() const noexcept { return tailSampleCount_; }
  std::uint64_t maximumFrameCount() const noexcept { return maximumFrameCount_; }

  // Runs in real time (the processing thread): no lock, no allocation.
  VorlanticVST3Outcome processLeft(float* left, float* right, std::uint64_t frameCount,
                                   std::int64_t continuousSampleTime) override;
  VorlanticVST3Outcome resetProcessing() override;
  // Main thread. Throws VorlanticVST3ProcessorError (stateRefused).
  virtual void loadComponentState(const std::optional<Data>& componentState,
                                  const std::optional<Data>& controllerState);
  // Any thread. Throws VorlanticVST3ProcessorError (stateCaptureFailed).
  virtual VorlanticVST3State captureStateWithError();
  VST3EffectStateSnapshot captureStateSnapshot() override;
  // Main thread: buffers the size of the states last loaded or captured, their pages
  // already touched, for the next capture to write into. A capture without them grows
  // its own, faulting its pages in while the sound waits.
  void reserveStateCapture() override;

  // What the live output controller asks of a running effect.
  virtual VST3EffectStateSnapshot captureState() { return captureStateSnapshot(); }
  virtual void loadState(const Data& componentState, const std::optional<Data>& controllerState) {
    loadComponentState(componentState, controllerState);
  }
  // Throws VorlanticVST3ProcessorError: this build has no editor windows.
  virtual std::shared_ptr<VorlanticVST3EditorSession> makeEditorSession(
      const std::string& title, const std::optional<VST3EditorAccessory>& accessory);

  // The controller's edit handler, for tests and the editor; null without controller.
  VorlanticComponentHandler* componentHandler() const noexcept;
  vst3::IEditController* editController() const noexcept;
  bool isMonoMainBus() const noexcept;

  // Hosts kept loaded because their plug-in threw while shutting down.
  static std::uint64_t abandonedPluginCount() noexcept;

 protected:
  // For fakes: no host, every operation fails as after teardown.
  VorlanticVST3Processor();

 private:
  struct CaptureReserve;

  std::unique_ptr<ProcessorHost> host_;
  std::atomic<CaptureReserve*> captureReserve_{nullptr};  // handed from main to capture
  std::atomic<std::size_t> componentStateSize_{0};
  std::atomic<std::size_t> controllerStateSize_{0};
  std::uint64_t maximumFrameCount_ = 0;
  std::uint64_t latencySampleCount_ = 0;
  std::uint64_t tailSampleCount_ = 0;
};

}  // namespace vorlantic

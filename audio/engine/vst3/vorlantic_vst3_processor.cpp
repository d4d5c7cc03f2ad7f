#include "audio/engine/vst3/vorlantic_vst3_processor.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio/engine/vst3/host/vst3_host_application.h"
#include "audio/engine/vst3/host/vst3_host_process_data.h"
#include "audio/engine/vst3/host/vst3_memory_stream.h"
#include "audio/engine/vst3/host/vst3_module.h"
#include "audio/engine/vst3/host/vst3_parameter_changes.h"
#include "audio/engine/vst3/host/vst3_plug_provider.h"
#include "model/journal/show_journal.h"
#include "platform/log.h"
#include "platform/main_queue.h"

namespace vorlantic {

using namespace vst3;
using Code = VorlanticVST3ProcessorErrorCode;

struct VorlanticVST3Processor::ProcessorHost {
  std::shared_ptr<VST3Module> module;
  std::unique_ptr<VST3PlugProvider> plugProvider;
  VST3Ptr<IComponent> component;
  VST3Ptr<IEditController> controller;
  VST3Ptr<IAudioProcessor> processor;
  std::unique_ptr<VST3HostProcessData> processData;
  VST3Ptr<VorlanticComponentHandler> componentHandler;
  std::unique_ptr<VST3ParameterChanges> inputParameterChanges;
  ProcessContext processContext{};
  std::vector<float> monoInput;
  std::vector<float> outputLeft;
  std::vector<float> outputRight;
  bool monoMainBus = false;
  bool processing = false;
};

struct VorlanticVST3Processor::CaptureReserve {
  Data component;
  Data controller;
};

namespace vorlantic_vst3_processor_internal {

// The host application, given to every plug-in as its context.
VST3HostApplication& hostApplication() {
  static VST3HostApplication* application = new VST3HostApplication;
  return *application;
}

void logThrow(const char* label, const std::exception* exception) {
  if (exception)
    VorlanticLog::audio().error("A VST3 plug-in threw from {}: {}", label, exception->what());
  else
    VorlanticLog::audio().error("A VST3 plug-in threw an unknown C++ exception from {}", label);
}

// Calls into plug-in code: an exception is logged with the call's label, and the call
// counts as failed.
template <class Call>
bool callingPlugin(const char* label, tresult& result, Call&& call) {
  try {
    result = call();
    return true;
  } catch (const std::exception& exception) {
    logThrow(label, &exception);
  } catch (...) {
    logThrow(label, nullptr);
  }
  return false;
}

template <class Call>
bool pluginReturned(const char* label, Call&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& exception) {
    logThrow(label, &exception);
  } catch (...) {
    logThrow(label, nullptr);
  }
  return false;
}

std::mutex& abandonedMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// Never destroyed: what it holds stays loaded until the process ends.
std::vector<std::unique_ptr<VorlanticVST3Processor::ProcessorHost>>& abandonedHosts() {
  static auto* hosts = new std::vector<std::unique_ptr<VorlanticVST3Processor::ProcessorHost>>;
  return *hosts;
}
std::atomic<std::uint64_t> abandonedCount{0};

void abandonPlugin(std::unique_ptr<VorlanticVST3Processor::ProcessorHost> host) {
  std::uint64_t count = 0;
  {
    const std::lock_guard lock(abandonedMutex());
    abandonedHosts().push_back(std::move(host));
    count = abandonedCount.fetch_add(1) + 1;
  }
  VorlanticLog::audio().error(
      "A VST3 plug-in threw while shutting down, so its instance and its module are being "
      "kept loaded instead of released. {} abandoned this session.",
      count);
}

// Ends the process with its own status before the modules' global teardown runs: a
// vendor's static destructors may crash or hang once the host is gone. The journal and
// the log go out first.
void bypassVendorGlobalTeardownOnExit(int status, void*) {
  try {
    ShowJournal::shared().flush().wait_for(std::chrono::seconds(2));
  } catch (...) {
  }
  try {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  } catch (...) {
  }
  std::fflush(nullptr);
  _exit(status);
}

std::mutex& registrationMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

void registerVendorTeardownBypass(const std::string& modulePath) {
  static auto* registered = new std::vector<std::string>;
  const std::lock_guard lock(registrationMutex());
  if (std::find(registered->begin(), registered->end(), modulePath) != registered->end()) return;
  registered->push_back(modulePath);
  on_exit(bypassVendorGlobalTeardownOnExit, nullptr);
}

InterfaceID classBytes(const std::string& identifier) {
  InterfaceID id{};
  for (std::size_t i = 0; i < 16; ++i) {
    unsigned int byte = 0;
    const std::string pair = identifier.substr(i * 2, 2);
    char* end = nullptr;
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    // A pair that is not hexadecimal gives 0 for its byte.
    if (end == pair.c_str() + 2 && std::isxdigit(static_cast<unsigned char>(pair[0])))
      byte = static_cast<unsigned int>(value);
    id.bytes[i] = static_cast<unsigned char>(byte);
  }
  return id;
}

bool configureMainBus(VorlanticVST3Processor::ProcessorHost& host, SpeakerArrangement wanted) {
  IComponent& component = *host.component;
  IAudioProcessor& processor = *host.processor;
  const int32 inputs = component.getBusCount(kAudio, kInput);
  const int32 outputs = component.getBusCount(kAudio, kOutput);
  if (inputs < 1 || outputs < 1) return false;
  BusInfo input{};
  BusInfo output{};
  if (component.getBusInfo(kAudio, kInput, 0, input) != kResultOk ||
      component.getBusInfo(kAudio, kOutput, 0, output) != kResultOk || input.busType != kMain ||
      output.busType != kMain)
    return false;
  std::vector<SpeakerArrangement> inputArrangements(static_cast<std::size_t>(inputs));
  std::vector<SpeakerArrangement> outputArrangements(static_cast<std::size_t>(outputs));
  for (int32 i = 0; i < inputs; ++i)
    if (processor.getBusArrangement(kInput, i, inputArrangements[static_cast<std::size_t>(i)]) !=
        kResultOk)
      return false;
  for (int32 i = 0; i < outputs; ++i)
    if (processor.getBusArrangement(kOutput, i, outputArrangements[static_cast<std::size_t>(i)]) !=
        kResultOk)
      return false;
  inputArrangements[0] = wanted;
  outputArrangements[0] = wanted;
  // Only what reads back counts: a refusal of what is already in force is no refusal.
  processor.setBusArrangements(inputArrangements.data(), inputs, outputArrangements.data(),
                               outputs);
  SpeakerArrangement inputNow = 0;
  SpeakerArrangement outputNow = 0;
  if (processor.getBusArrangement(kInput, 0, inputNow) != kResultOk ||
      processor.getBusArrangement(kOutput, 0, outputNow) != kResultOk || inputNow != wanted ||
      outputNow != wanted)
    return false;
  if (component.activateBus(kAudio, kInput, 0, 1) != kResultOk ||
      component.activateBus(kAudio, kOutput, 0, 1) != kResultOk)
    return false;
  for (int32 i = 1; i < inputs; ++i) component.activateBus(kAudio, kInput, i, 0);
  for (int32 i = 1; i < outputs; ++i) component.activateBus(kAudio, kOutput, i, 0);
  host.monoMainBus = wanted == SpeakerArr::kMono;
  return true;
}

tresult restoreState(IComponent& component, const Data& state) {
  auto* stream = new VST3MemoryStream(state);
  const tresult result = component.setState(stream);
  stream->release();
  return result;
}

void restoreControllerStateIfAccepted(IEditController& controller,
                                      const std::optional<Data>& componentState,
                                      const std::optional<Data>& controllerState) {
  if (componentState) {
    auto* stream = new VST3MemoryStream(*componentState);
    controller.setComponentState(stream);
    stream->release();
  }
  if (controllerState) {
    auto* stream = new VST3MemoryStream(*controllerState);
    controller.setState(stream);
    stream->release();
  }
}

// The teardown in its fixed order. A plug-in that throws in steps 1 to 4 keeps its whole
// host loaded for good.
void tearDownProcessorHost(std::unique_ptr<VorlanticVST3Processor::ProcessorHost> host) {
  if (!host) return;
  using Host = VorlanticVST3Processor::ProcessorHost;
  auto abandon = [&] { abandonPlugin(std::move(host)); };
  Host& h = *host;
  if (h.controller && !pluginReturned("setComponentHandler(nullptr) during teardown",
                                      [&] { h.controller->setComponentHandler(nullptr); }))
    return abandon();
  if (h.processing && h.processor && !pluginReturned("setProcessing(false) during teardown", [&] {
        h.processor->setProcessing(0);
      }))
    return abandon();
  h.processing = false;
  if (h.component &&
      !pluginReturned("setActive(false) during teardown", [&] { h.component->setActive(0); }))
    return abandon();
  if (!pluginReturned("IAudioProcessor::release", [&] { h.processor.reset(); }) ||
      !pluginReturned("IEditController::release", [&] { h.controller.reset(); }) ||
      !pluginReturned("IComponent::release", [&] { h.component.reset(); }))
    return abandon();
  h.outputRight = {};
  h.outputLeft = {};
  h.monoInput = {};
  h.inputParameterChanges.reset();
  h.componentHandler.reset();
  h.processData.reset();
  // The provider terminates and releases the plug-in's objects: guarded as well.
  if (!pluginReturned("plug-in provider during teardown", [&] { h.plugProvider.reset(); }))
    return abandon();
  h.module.reset();
}

VorlanticVST3ProcessorError pluginError(const char* text) {
  return VorlanticVST3ProcessorError(Code::pluginUnusable, text);
}

}  // namespace vorlantic_vst3_processor_internal

using namespace vorlantic_vst3_processor_internal;

VorlanticVST3ProcessorError::VorlanticVST3ProcessorError(VorlanticVST3ProcessorErrorCode code,
                                                         std::string text,
                                                         std::string failureReason)
    : Error(std::move(text)), code_(code), failureReason_(std::move(failureReason)) {}

VorlanticComponentHandler::VorlanticComponentHandler(std::int32_t parameterCount)
    : capacity_(parameterCount <= 8 ? 64u : 8u * static_cast<std::uint64_t>(parameterCount)),
      entries_(capacity_) {}

tresult VorlanticComponentHandler::queryInterface(const TUID iid, void** obj) {
  if (IComponentHandler::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IComponentHandler*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 VorlanticComponentHandler::addRef() {
  return referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 VorlanticComponentHandler::release() {
  const uint32 left = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult VorlanticComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
  const std::uint64_t next = (write + 1) % capacity_;
  if (next == readIndex_.load(std::memory_order_acquire)) {
    refusedEditCount_.fetch_add(1, std::memory_order_relaxed);
    return kResultFalse;
  }
  entries_[write] = Entry{id, valueNormalized};
  writeIndex_.store(next, std::memory_order_release);
  return kResultOk;
}

void VorlanticComponentHandler::transferChangesTo(VST3ParameterChanges& changes) noexcept {
  changes.clear();
  const std::uint64_t write = writeIndex_.load(std::memory_order_acquire);
  std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
  for (; read != write; read = (read + 1) % capacity_) {
    const Entry& entry = entries_[read];
    int32 index = 0;
    if (IParamValueQueue* queue = changes.addParameterData(entry.parameterID, index)) {
      int32 point = 0;
      queue->addPoint(0, entry.value, point);
    }
  }
  readIndex_.store(read, std::memory_order_release);
}

std::shared_ptr<VorlanticVST3Processor> VorlanticVST3Processor::create(
    const std::string& modulePath, const std::string& classIdentifier, double sampleRate,
    std::uint64_t maximumFrameCount, const std::optional<Data>& componentState,
    const std::optional<Data>& controllerState) {
  if (!isMainThread())
    throw VorlanticVST3ProcessorError(
        Code::notOnMainThread, "VST3 effects must be created and destroyed on the main thread.");
  if (modulePath.empty() || classIdentifier.size() != 32 || maximumFrameCount < 1 ||
      maximumFrameCount > 2147483647u || !(sampleRate > 0))
    throw VorlanticVST3ProcessorError(Code::invalidConfiguration,
                                      "The VST3 processing configuration is invalid.");
  auto host = std::make_unique<ProcessorHost>();
  struct TearDown {
    std::unique_ptr<ProcessorHost>& host;
    ~TearDown() { tearDownProcessorHost(std::move(host)); }
  } tearDown{host};

  std::error_code status;
  std::filesystem::path path = std::filesystem::path(modulePath).lexically_normal();
  const std::filesystem::path resolved = std::filesystem::canonical(path, status);
  if (!status) path = resolved;
  std::string loaderError;
  host->module = VST3Module::load(path, loaderError);
  if (!host->module)
    throw VorlanticVST3ProcessorError(Code::moduleUnavailable,
                                      "The VST3 module could not be loaded for processing.",
                                      loaderError);
  registerVendorTeardownBypass(modulePath);

  const InterfaceID wanted = classBytes(classIdentifier);
  bool found = false;
  for (const VST3Module::ClassInfo& info : host->module->classes()) {
    if (std::memcmp(info.id.bytes, wanted.bytes, 16) != 0) continue;
    found = info.category == kVstAudioEffectClass;
    break;
  }
  if (!found)
    throw VorlanticVST3ProcessorError(Code::classUnavailable,
                                      "The requested VST3 audio-effect class was not found.");

  std::uint64_t latency = 0;
  std::uint64_t tail = 0;
  // Creation calls plug-in code unguarded by nature; an exception anywhere in it tears
  // the partial host down (abandoning it if teardown throws too) and counts as a plug-in
  // that could not be initialised.
  try {
    void* third = nullptr;
    IPluginFactory* factory = host->module->factory();
    if (factory->queryInterface(IPluginFactory3::iid.tuid(), &third) == kResultOk && third) {
      static_cast<IPluginFactory3*>(third)->setHostContext(&hostApplication());
      static_cast<IPluginFactory3*>(third)->release();
    }
    host->plugProvider =
        std::make_unique<VST3PlugProvider>(host->module, wanted, &hostApplication());
    if (!host->plugProvider->initialize())
      throw pluginError("The VST3 effect could not be initialized.");
    host->component = host->plugProvider->component();
    host->controller = host->plugProvider->controller();
    host->processor = VST3Ptr<IAudioProcessor>::query(host->component.get());
    if (!host->component || !host->processor)
      throw pluginError("The VST3 effect does not expose audio processing.");
    host->processData = std::make_unique<VST3HostProcessData>();
    if (host->controller) {
      const int32 parameterCount = std::max<int32>(host->controller->getParameterCount(), 0);
      host->componentHandler =
          VST3Ptr<VorlanticComponentHandler>::adopt(new VorlanticComponentHandler(parameterCount));
      if (host->controller->setComponentHandler(host->componentHandler.get()) != kResultOk)
        throw pluginError("The VST3 controller rejected its host connection.");
      host->inputParameterChanges = std::make_unique<VST3ParameterChanges>(
          parameterCount, static_cast<int32>(host->componentHandler->capacity()));
    }
    if (componentState && restoreState(*host->component, *componentState) != kResultOk)
      throw VorlanticVST3ProcessorError(Code::stateRefused,
                                        "The VST3 effect rejected its saved parameters.");
    if (host->controller)
      restoreControllerStateIfAccepted(*host->controller, componentState, controllerState);
    if (!configureMainBus(*host, SpeakerArr::kStereo) &&
        !configureMainBus(*host, SpeakerArr::kMono))
      throw VorlanticVST3ProcessorError(
          Code::unsupportedMainBuses,
          "The VST3 effect does not support matching mono or stereo main buses.");
    const auto frames = static_cast<std::size_t>(maximumFrameCount);
    if (host->monoMainBus) host->monoInput.assign(frames, 0.0f);
    host->outputLeft.assign(frames, 0.0f);
    if (!host->monoMainBus) host->outputRight.assign(frames, 0.0f);

    ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(maximumFrameCount), sampleRate};
    const bool prepared = host->processor->canProcessSampleSize(kSample32) == kResultTrue &&
                          host->processor->setupProcessing(setup) == kResultOk &&
                          host->processData->prepare(*host->component, 0, kSample32) &&
                          host->component->setActive(1) == kResultOk &&
                          host->processor->setProcessing(1) == kResultOk;
    if (!prepared) {
      throw VorlanticVST3ProcessorError(
          Code::preparationFailed,
          "The VST3 effect could not be prepared for live audio processing.");
    }
    std::memset(&host->processContext, 0, sizeof host->processContext);
    host->processContext.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    host->processContext.sampleRate = sampleRate;
    ProcessData& data = host->processData->data;
    data.processContext = &host->processContext;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = host->inputParameterChanges.get();
    host->processing = true;
    latency = host->processor->getLatencySamples();
    tail = host->processor->getTailSamples();
  } catch (const VorlanticVST3ProcessorError&) {
    throw;
  } catch (const std::exception& exception) {
    logThrow("initialization", &exception);
    throw pluginError("The VST3 effect could not be initialized.");
  } catch (...) {
    logThrow("initialization", nullptr);
    throw pluginError("The VST3 effect could not be initialized.");
  }
  std::shared_ptr<VorlanticVST3Processor> made(new VorlanticVST3Processor);
  made->maximumFrameCount_ = maximumFrameCount;
  made->latencySampleCount_ = latency;
  made->tailSampleCount_ = tail;
  made->host_ = std::move(host);
  made->componentStateSize_ = componentState ? componentState->size() : 0;
  made->controllerStateSize_ = controllerState ? controllerState->size() : 0;
  return made;
}

VorlanticVST3Processor::VorlanticVST3Processor() = default;

VorlanticVST3Processor::~VorlanticVST3Processor() {
  delete captureReserve_.exchange(nullptr);
  tearDownProcessorHost(std::move(host_));
}

VorlanticVST3Outcome VorlanticVST3Processor::processLeft(float* left, float* right,
                                                         std::uint64_t frameCount,
                                                         std::int64_t continuousSampleTime) {
  ProcessorHost* host = host_.get();
  if (frameCount == 0 || !left || !right || !host || frameCount > maximumFrameCount_)
    return VorlanticVST3Outcome::failed;
  const auto frames = static_cast<std::size_t>(frameCount);
  const int channels = host->monoMainBus ? 1 : 2;
  float* inputs[2] = {left, right};
  float* outputs[2] = {host->outputLeft.data(), host->outputRight.data()};
  if (host->monoMainBus) {
    float* mono = host->monoInput.data();
    for (std::size_t i = 0; i < frames; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
    inputs[0] = mono;
  }
  VST3HostProcessData& processData = *host->processData;
  ProcessData& data = processData.data;
  if (processData.ownsBuffers() || data.symbolicSampleSize != kSample32 || data.numInputs < 1 ||
      data.numOutputs < 1)
    return VorlanticVST3Outcome::failed;
  AudioBusBuffers& input = data.inputs[0];
  AudioBusBuffers& output = data.outputs[0];
  for (int c = 0; c < std::min(channels, input.numChannels); ++c)
    input.channelBuffers32[c] = inputs[c];
  for (int c = 0; c < std::min(channels, output.numChannels); ++c)
    output.channelBuffers32[c] = outputs[c];
  host->processContext.projectTimeSamples = continuousSampleTime;
  host->processContext.continousTimeSamples = continuousSampleTime;
  data.numSamples = static_cast<int32>(frameCount);
  input.silenceFlags = 0;
  output.silenceFlags = 0;
  if (host->componentHandler && host->inputParameterChanges)
    host->componentHandler->transferChangesTo(*host->inputParameterChanges);
  for (int32 bus = 1; bus < data.numInputs; ++bus) data.inputs[bus].silenceFlags = ~0ull;
  tresult result = kResultFalse;
  if (!callingPlugin("process", result, [&] { return host->processor->process(data); }))
    return VorlanticVST3Outcome::threw;
  if (result != kResultOk) return VorlanticVST3Outcome::failed;
  const std::uint64_t silence = output.silenceFlags;
  if (silence & 1u)
    std::fill(left, left + frames, 0.0f);
  else
    std::memcpy(left, outputs[0], frames * sizeof(float));
  if (host->monoMainBus)
    std::memcpy(right, left, frames * sizeof(float));
  else if (silence & 2u)
    std::fill(right, right + frames, 0.0f);
  else
    std::memcpy(right, outputs[1], frames * sizeof(float));
  return VorlanticVST3Outcome::succeeded;
}

VorlanticVST3Outcome VorlanticVST3Processor::resetProcessing() {
  ProcessorHost* host = host_.get();
  if (!host || !host->processing) return VorlanticVST3Outcome::failed;
  tresult result = kResultFalse;
  if (!callingPlugin("setProcessing(false)", result,
                     [&] { return host->processor->setProcessing(0); }))
    return VorlanticVST3Outcome::threw;
  if (result != kResultOk) return VorlanticVST3Outcome::failed;
  host->processing = false;
  if (!callingPlugin("setProcessing(true)", result,
                     [&] { return host->processor->setProcessing(1); }))
    return VorlanticVST3Outcome::threw;
  if (result != kResultOk) return VorlanticVST3Outcome::failed;
  host->processing = true;
  return VorlanticVST3Outcome::succeeded;
}

void VorlanticVST3Processor::loadComponentState(const std::optional<Data>& componentState,
                                                const std::optional<Data>& controllerState) {
  ProcessorHost* host = host_.get();
  if (!isMainThread() || !host)
    throw VorlanticVST3ProcessorError(Code::stateRefused,
                                      "The VST3 effect cannot take new settings now.");
  if (componentState) {
    tresult result = kResultFalse;
    if (!callingPlugin("IComponent::setState (preset)", result,
                       [&] { return restoreState(*host->component, *componentState); }) ||
        result != kResultOk)
      throw VorlanticVST3ProcessorError(Code::stateRefused,
                                        "The VST3 effect refused the preset's settings.");
    componentStateSize_ = componentState->size();
  }
  if (host->controller) {
    pluginReturned("IEditController::setComponentState (preset)", [&] {
      restoreControllerStateIfAccepted(*host->controller, componentState, controllerState);
    });
    if (controllerState) controllerStateSize_ = controllerState->size();
  }
}

VorlanticVST3State VorlanticVST3Processor::captureStateWithError() {
  ProcessorHost* host = host_.get();
  if (!host)
    throw VorlanticVST3ProcessorError(Code::stateCaptureFailed,
                                      "The VST3 effect is unavailable for state capture.");
  const std::unique_ptr<CaptureReserve> reserve(captureReserve_.exchange(nullptr));
  auto capture = [&](auto& object, std::optional<Data>& into, Data* room) {
    VST3Ptr<VST3MemoryStream> stream = VST3Ptr<VST3MemoryStream>::adopt(new VST3MemoryStream);
    if (room) stream->writeInto(std::move(*room));
    tresult result = kResultFalse;
    if (!callingPlugin("getState", result, [&] { return object.getState(stream.get()); }) ||
        result != kResultOk)
      return;
    into = stream->takeBytes();
  };
  std::optional<Data> component;
  capture(*host->component, component, reserve ? &reserve->component : nullptr);
  if (!component)
    throw VorlanticVST3ProcessorError(Code::stateCaptureFailed,
                                      "The VST3 component state could not be captured.");
  std::optional<Data> controller;
  if (host->controller)
    capture(*host->controller, controller, reserve ? &reserve->controller : nullptr);
  componentStateSize_ = component->size();
  controllerStateSize_ = controller ? controller->size() : 0;
  return VorlanticVST3State(std::move(*component), std::move(controller));
}

void VorlanticVST3Processor::reserveStateCapture() {
  if (!host_) return;
  // Small states cost nothing to grow; a reserve pays off from tens of kilobytes.
  constexpr std::size_t smallest = 16 * 1024;
  // Room for a state that grew a little since it was last seen.
  auto room = [](Data& buffer, std::size_t size) {
    if (size < smallest) return;
    buffer.resize(size + size / 16);  // zero-filled: every page is touched here
    buffer.clear();
  };
  auto reserve = std::make_unique<CaptureReserve>();
  room(reserve->component, componentStateSize_);
  if (host_->controller) room(reserve->controller, controllerStateSize_);
  if (reserve->component.capacity() == 0 && reserve->controller.capacity() == 0) return;
  delete captureReserve_.exchange(reserve.release());
}

VST3EffectStateSnapshot VorlanticVST3Processor::captureStateSnapshot() {
  VorlanticVST3State state = captureStateWithError();
  std::optional<Data> controller = std::move(state).controllerState();
  return VST3EffectStateSnapshot{std::move(state).componentState(), std::move(controller)};
}

std::shared_ptr<VorlanticVST3EditorSession> VorlanticVST3Processor::makeEditorSession(
    const std::string&, const std::optional<VST3EditorAccessory>&) {
  if (!isMainThread())
    throw VorlanticVST3ProcessorError(Code::editorNotOnMainThread,
                                      "VST3 editors must be opened on the main thread.");
  throw VorlanticVST3ProcessorError(Code::editorUnavailable,
                                    "The VST3 effect does not provide an editor controller.");
}

VorlanticComponentHandler* VorlanticVST3Processor::componentHandler() const noexcept {
  return host_ ? host_->componentHandler.get() : nullptr;
}

IEditController* VorlanticVST3Processor::editController() const noexcept {
  return host_ ? host_->controller.get() : nullptr;
}

bool VorlanticVST3Processor::isMonoMainBus() const noexcept { return host_ && host_->monoMainBus; }

std::uint64_t VorlanticVST3Processor::abandonedPluginCount() noexcept {
  return abandonedCount.load();
}

}  // namespace vorlantic

#include "audio/engine/vst3/test_plugins/test_plugin_kit.h"

#include <algorithm>

namespace vorlantic::vst3::testkit {

namespace {

void copyText(char* into, std::size_t size, const char* text) {
  std::memset(into, 0, size);
  std::strncpy(into, text, size - 1);
}

template <class Interface, class Object>
bool offer(Object* object, const TUID iid, void** obj) {
  if (!Interface::iid.matches(iid)) return false;
  *obj = static_cast<Interface*>(object);
  object->addRef();
  return true;
}

}  // namespace

std::string readAll(IBStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char buffer[4096];
  for (;;) {
    int32 read = 0;
    if (stream->read(buffer, sizeof buffer, &read) != kResultOk || read <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(read));
  }
  return bytes;
}

bool writeAll(IBStream* stream, const std::string& bytes) {
  if (!stream) return false;
  if (bytes.empty()) return true;
  int32 written = 0;
  return stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()),
                       &written) == kResultOk &&
         written == static_cast<int32>(bytes.size());
}

Effect::Effect(int channels, bool monoOnly) : channels_(channels), monoOnly_(monoOnly) {}

tresult Effect::queryInterface(const TUID iid, void** obj) {
  if (offer<IComponent>(this, iid, obj) || offer<IAudioProcessor>(this, iid, obj) ||
      offer<IConnectionPoint>(this, iid, obj))
    return kResultOk;
  if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid)) {
    *obj = static_cast<IComponent*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult Effect::initialize(FUnknown*) { return kResultOk; }

tresult Effect::getControllerClassId(TUID classId) {
  if (!hasController_) return kResultFalse;
  std::memcpy(classId, controllerID_.bytes, 16);
  return kResultOk;
}

tresult Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (type != kAudio || index != 0) return kInvalidArgument;
  std::memset(&bus, 0, sizeof bus);
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = channels_;
  bus.busType = kMain;
  bus.flags = 1;
  return kResultOk;
}

tresult Effect::setActive(TBool state) {
  activated(state != 0);
  return kResultOk;
}

tresult Effect::setState(IBStream* state) {
  return takeState(readAll(state)) ? kResultOk : kResultFalse;
}

tresult Effect::getState(IBStream* state) {
  std::string bytes;
  if (!giveState(bytes)) return kResultFalse;
  return writeAll(state, bytes) ? kResultOk : kResultFalse;
}

tresult Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                   SpeakerArrangement* outputs, int32 numOuts) {
  if (numIns != 1 || numOuts != 1 || inputs[0] != outputs[0]) return kResultFalse;
  if (inputs[0] == SpeakerArr::kMono) {
    channels_ = 1;
    return kResultOk;
  }
  if (inputs[0] == SpeakerArr::kStereo && !monoOnly_) {
    channels_ = 2;
    return kResultOk;
  }
  return kResultFalse;
}

tresult Effect::getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr) {
  if (index != 0) return kInvalidArgument;
  arr = channels_ == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  return kResultOk;
}

tresult Effect::setupProcessing(ProcessSetup& setup) {
  setup_ = setup;
  return kResultOk;
}

tresult Effect::process(ProcessData& data) {
  if (data.inputParameterChanges) applyParameterChanges(*data.inputParameterChanges);
  if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
  const int channels =
      std::min({channels_, data.inputs[0].numChannels, data.outputs[0].numChannels});
  processAudio(data.inputs[0].channelBuffers32, data.outputs[0].channelBuffers32, channels,
               data.numSamples);
  data.outputs[0].silenceFlags = 0;
  return kResultOk;
}

void Effect::processAudio(float** in, float** out, int channels, int frames) {
  for (int c = 0; c < channels; ++c)
    if (in[c] != out[c]) std::copy(in[c], in[c] + frames, out[c]);
}

tresult Effect::connect(IConnectionPoint* other) {
  peer_ = other;
  return kResultOk;
}

tresult Effect::disconnect(IConnectionPoint*) {
  peer_ = nullptr;
  return kResultOk;
}

Controller::Controller(int parameterCount) : values_(static_cast<std::size_t>(parameterCount)) {}

tresult Controller::queryInterface(const TUID iid, void** obj) {
  if (offer<IEditController>(this, iid, obj) || offer<IConnectionPoint>(this, iid, obj))
    return kResultOk;
  if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid)) {
    *obj = static_cast<IEditController*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult Controller::getParameterInfo(int32 index, ParameterInfo& info) {
  if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
  std::memset(&info, 0, sizeof info);
  info.id = static_cast<ParamID>(index);
  info.defaultNormalizedValue = 0.5;
  return kResultOk;
}

tresult Controller::setParamNormalized(ParamID id, ParamValue value) {
  if (id >= values_.size()) return kInvalidArgument;
  values_[id] = value;
  return kResultOk;
}

tresult Controller::setComponentHandler(IComponentHandler* handler) {
  handler_ = handler;
  return kResultOk;
}

tresult Controller::connect(IConnectionPoint* other) {
  peer_ = other;
  return kResultOk;
}

tresult Controller::disconnect(IConnectionPoint*) {
  peer_ = nullptr;
  return kResultOk;
}

tresult Factory::queryInterface(const TUID iid, void** obj) {
  if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) ||
      IPluginFactory2::iid.matches(iid) || IPluginFactory3::iid.matches(iid)) {
    *obj = this;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult Factory::getFactoryInfo(PFactoryInfo* info) {
  std::memset(info, 0, sizeof *info);
  copyText(info->vendor, sizeof info->vendor, "Vorlantic Tests");
  return kResultOk;
}

tresult Factory::getClassInfo(int32 index, PClassInfo* info) {
  if (index < 0 || index >= countClasses()) return kInvalidArgument;
  const ClassEntry& entry = classes_[static_cast<std::size_t>(index)];
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->cid, entry.id.bytes, 16);
  info->cardinality = 0x7FFFFFFF;
  copyText(info->category, sizeof info->category, entry.category);
  copyText(info->name, sizeof info->name, entry.name);
  return kResultOk;
}

tresult Factory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (index < 0 || index >= countClasses()) return kInvalidArgument;
  const ClassEntry& entry = classes_[static_cast<std::size_t>(index)];
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->cid, entry.id.bytes, 16);
  info->cardinality = 0x7FFFFFFF;
  copyText(info->category, sizeof info->category, entry.category);
  copyText(info->name, sizeof info->name, entry.name);
  copyText(info->subCategories, sizeof info->subCategories, "Fx");
  copyText(info->vendor, sizeof info->vendor, "Vorlantic Tests");
  copyText(info->version, sizeof info->version, "1.0.0");
  copyText(info->sdkVersion, sizeof info->sdkVersion, "VST 3");
  return kResultOk;
}

tresult Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
  *obj = nullptr;
  for (const ClassEntry& entry : classes_) {
    if (!entry.id.matches(cid)) continue;
    FUnknown* object = entry.create();
    const tresult result = object->queryInterface(iid, obj);
    object->release();
    return result == kResultOk ? kResultOk : kNoInterface;
  }
  return kInvalidArgument;
}

}  // namespace vorlantic::vst3::testkit

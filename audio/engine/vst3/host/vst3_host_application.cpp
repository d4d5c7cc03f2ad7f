#include "audio/engine/vst3/host/vst3_host_application.h"

#include <cstring>

namespace vorlantic::vst3 {

tresult VST3HostApplication::queryInterface(const TUID iid, void** obj) {
  if (IHostApplication::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IHostApplication*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult VST3HostApplication::getName(String128 name) {
  if (!name) return kInvalidArgument;
  std::u16string text;
  try {
    text = this->name();
  } catch (...) {
    return kInternalError;
  }
  const std::size_t count = std::min<std::size_t>(text.size(), 127);
  std::memcpy(name, text.data(), count * sizeof(char16));
  name[count] = 0;
  return kResultOk;
}

tresult VST3HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
  *obj = nullptr;
  FUnknown* made = nullptr;
  if (IMessage::iid.matches(cid) && IMessage::iid.matches(iid))
    made = new VST3HostMessage;
  else if (IAttributeList::iid.matches(cid) && IAttributeList::iid.matches(iid))
    made = new VST3HostAttributeList;
  if (!made) return kResultFalse;
  *obj = made;
  return kResultOk;
}

tresult VST3HostAttributeList::queryInterface(const TUID iid, void** obj) {
  if (IAttributeList::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IAttributeList*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult VST3HostAttributeList::setInt(AttrID id, int64 value) {
  if (!id) return kInvalidArgument;
  values_[id] = value;
  return kResultOk;
}

tresult VST3HostAttributeList::getInt(AttrID id, int64& value) {
  const auto found = id ? values_.find(id) : values_.end();
  if (found == values_.end() || !std::holds_alternative<int64>(found->second)) return kResultFalse;
  value = std::get<int64>(found->second);
  return kResultOk;
}

tresult VST3HostAttributeList::setFloat(AttrID id, double value) {
  if (!id) return kInvalidArgument;
  values_[id] = value;
  return kResultOk;
}

tresult VST3HostAttributeList::getFloat(AttrID id, double& value) {
  const auto found = id ? values_.find(id) : values_.end();
  if (found == values_.end() || !std::holds_alternative<double>(found->second)) return kResultFalse;
  value = std::get<double>(found->second);
  return kResultOk;
}

tresult VST3HostAttributeList::setString(AttrID id, const TChar* string) {
  if (!id || !string) return kInvalidArgument;
  values_[id] = std::u16string(string);
  return kResultOk;
}

tresult VST3HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
  const auto found = id ? values_.find(id) : values_.end();
  if (found == values_.end() || !std::holds_alternative<std::u16string>(found->second) || !string ||
      sizeInBytes < sizeof(TChar))
    return kResultFalse;
  const std::u16string& text = std::get<std::u16string>(found->second);
  const std::size_t count = std::min<std::size_t>(text.size(), sizeInBytes / sizeof(TChar) - 1);
  std::memcpy(string, text.data(), count * sizeof(TChar));
  string[count] = 0;
  return kResultOk;
}

tresult VST3HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
  if (!id || (!data && sizeInBytes > 0)) return kInvalidArgument;
  const auto* bytes = static_cast<const unsigned char*>(data);
  values_[id] = std::vector<unsigned char>(bytes, bytes + sizeInBytes);
  return kResultOk;
}

tresult VST3HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
  const auto found = id ? values_.find(id) : values_.end();
  if (found == values_.end() || !std::holds_alternative<std::vector<unsigned char>>(found->second))
    return kResultFalse;
  const auto& bytes = std::get<std::vector<unsigned char>>(found->second);
  data = bytes.data();
  sizeInBytes = static_cast<uint32>(bytes.size());
  return kResultOk;
}

VST3HostMessage::VST3HostMessage() : attributes_(new VST3HostAttributeList) {}

VST3HostMessage::~VST3HostMessage() { attributes_->release(); }

tresult VST3HostMessage::queryInterface(const TUID iid, void** obj) {
  if (IMessage::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IMessage*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

}  // namespace vorlantic::vst3

#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "audio/engine/vst3/host/vst3_object.h"

namespace vorlantic::vst3 {

// The host as plug-ins see it: its name, and the messages and attribute lists a
// component and its controller send each other.
class VST3HostApplication : public IHostApplication {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  // Lives for the process: references are not counted.
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult getName(String128 name) override;
  tresult createInstance(TUID cid, TUID iid, void** obj) override;

 protected:
  virtual std::u16string name() const { return u"Vorlantic"; }
};

class VST3HostAttributeList final : public IAttributeList, private HostCounted {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return retain(); }
  uint32 release() override { return drop(); }
  tresult setInt(AttrID id, int64 value) override;
  tresult getInt(AttrID id, int64& value) override;
  tresult setFloat(AttrID id, double value) override;
  tresult getFloat(AttrID id, double& value) override;
  tresult setString(AttrID id, const TChar* string) override;
  tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
  tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
  tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

 private:
  using Value = std::variant<int64, double, std::u16string, std::vector<unsigned char>>;
  std::map<std::string, Value> values_;
};

class VST3HostMessage final : public IMessage, private HostCounted {
 public:
  VST3HostMessage();
  ~VST3HostMessage() override;
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return retain(); }
  uint32 release() override { return drop(); }
  FIDString getMessageID() override { return id_.c_str(); }
  void setMessageID(FIDString id) override { id_ = id ? id : ""; }
  IAttributeList* getAttributes() override { return attributes_; }

 private:
  std::string id_;
  VST3HostAttributeList* attributes_;
};

}  // namespace vorlantic::vst3

#include "audio/engine/vst3/host/vst3_plug_provider.h"

#include <cstring>

namespace vorlantic::vst3 {

VST3PlugProvider::VST3PlugProvider(std::shared_ptr<VST3Module> module, const InterfaceID& classID,
                                   FUnknown* hostContext)
    : module_(std::move(module)), classID_(classID), hostContext_(hostContext) {}

bool VST3PlugProvider::initialize() {
  IPluginFactory* factory = module_ ? module_->factory() : nullptr;
  if (!factory) return false;
  void* made = nullptr;
  if (factory->createInstance(classID_.tuid(), IComponent::iid.tuid(), &made) != kResultOk || !made)
    return false;
  component_ = VST3Ptr<IComponent>::adopt(static_cast<IComponent*>(made));
  if (component_->initialize(hostContext_) != kResultOk) return false;
  componentInitialized_ = true;

  TUID controllerID{};
  const InterfaceID none{};
  if (component_->getControllerClassId(controllerID) == kResultOk && !none.matches(controllerID)) {
    made = nullptr;
    if (factory->createInstance(controllerID, IEditController::iid.tuid(), &made) == kResultOk &&
        made) {
      controller_ = VST3Ptr<IEditController>::adopt(static_cast<IEditController*>(made));
      if (controller_->initialize(hostContext_) == kResultOk) {
        controllerInitialized_ = true;
        separateController_ = true;
      } else {
        controller_.reset();
      }
    }
  }
  if (!controller_) controller_ = VST3Ptr<IEditController>::query(component_.get());
  if (separateController_) {
    componentPoint_ = VST3Ptr<IConnectionPoint>::query(component_.get());
    controllerPoint_ = VST3Ptr<IConnectionPoint>::query(controller_.get());
    if (componentPoint_ && controllerPoint_) {
      componentPoint_->connect(controllerPoint_.get());
      controllerPoint_->connect(componentPoint_.get());
    } else {
      componentPoint_.reset();
      controllerPoint_.reset();
    }
  }
  return true;
}

VST3PlugProvider::~VST3PlugProvider() {
  if (componentPoint_ && controllerPoint_) {
    componentPoint_->disconnect(controllerPoint_.get());
    controllerPoint_->disconnect(componentPoint_.get());
  }
  componentPoint_.reset();
  controllerPoint_.reset();
  if (controller_ && controllerInitialized_) controller_->terminate();
  controller_.reset();
  if (component_ && componentInitialized_) component_->terminate();
  component_.reset();
}

}  // namespace vorlantic::vst3

#pragma once

#include <memory>

#include "audio/engine/vst3/host/vst3_module.h"
#include "audio/engine/vst3/host/vst3_object.h"

namespace vorlantic::vst3 {

// Makes one class's component and edit controller and ties them together: the
// controller is the class the component names, else the component itself when it
// offers IEditController; two objects are connected through IConnectionPoint.
// Destroying the provider disconnects, terminates and releases them.
class VST3PlugProvider {
 public:
  VST3PlugProvider(std::shared_ptr<VST3Module> module, const InterfaceID& classID,
                   FUnknown* hostContext);
  ~VST3PlugProvider();
  VST3PlugProvider(const VST3PlugProvider&) = delete;
  VST3PlugProvider& operator=(const VST3PlugProvider&) = delete;

  // Creates and initialises both and connects them; false when the component cannot be
  // made or initialised (a controller that fails leaves the effect without one).
  bool initialize();
  VST3Ptr<IComponent> component() const { return component_; }
  VST3Ptr<IEditController> controller() const { return controller_; }

 private:
  std::shared_ptr<VST3Module> module_;
  InterfaceID classID_;
  FUnknown* hostContext_;
  VST3Ptr<IComponent> component_;
  VST3Ptr<IEditController> controller_;
  VST3Ptr<IConnectionPoint> componentPoint_;
  VST3Ptr<IConnectionPoint> controllerPoint_;
  bool componentInitialized_ = false;
  bool controllerInitialized_ = false;
  bool separateController_ = false;
};

}  // namespace vorlantic::vst3

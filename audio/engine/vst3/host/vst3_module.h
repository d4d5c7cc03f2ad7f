#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/vst3_interfaces/vst3_interfaces.h"

namespace vorlantic::vst3 {

// The folder inside a bundle's Contents that holds this machine's executable.
std::string bundleArchitectureFolder();
// A bundle's executable for this machine: Contents/<architecture>/<name>.so.
std::filesystem::path bundleExecutable(const std::filesystem::path& bundle);

// One loaded VST3 module: its shared object opened with the module's entry called, and
// its factory. The module's exit is called and the object closed when the last owner
// lets go (kept mapped: a plug-in's threads or static objects may outlive it).
class VST3Module {
 public:
  struct ClassInfo {
    InterfaceID id;
    std::string category;
    std::string name;
    std::string vendor;
    std::string version;
  };

  // A bundle folder or a shared object. Null with the loader's reason in `error`.
  static std::shared_ptr<VST3Module> load(const std::filesystem::path& path, std::string& error);
  ~VST3Module();
  VST3Module(const VST3Module&) = delete;
  VST3Module& operator=(const VST3Module&) = delete;

  IPluginFactory* factory() const { return factory_; }
  std::vector<ClassInfo> classes() const;
  const std::filesystem::path& executable() const { return executable_; }

 private:
  VST3Module() = default;
  void* handle_ = nullptr;
  IPluginFactory* factory_ = nullptr;
  ModuleExitFunction exit_ = nullptr;
  std::filesystem::path executable_;
};

}  // namespace vorlantic::vst3

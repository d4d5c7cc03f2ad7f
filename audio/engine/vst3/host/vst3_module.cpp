#include "audio/engine/vst3/host/vst3_module.h"

#include <dlfcn.h>

#include <cstring>
#include <system_error>

namespace vorlantic::vst3 {

std::string bundleArchitectureFolder() {
#if defined(__x86_64__)
  return "x86_64-linux";
#elif defined(__aarch64__)
  return "aarch64-linux";
#else
  return "unknown-linux";
#endif
}

std::filesystem::path bundleExecutable(const std::filesystem::path& bundle) {
  std::filesystem::path name = bundle.filename();
  if (name.empty()) name = bundle.parent_path().filename();
  return bundle / "Contents" / bundleArchitectureFolder() / name.replace_extension(".so");
}

std::shared_ptr<VST3Module> VST3Module::load(const std::filesystem::path& path,
                                             std::string& error) {
  std::error_code status;
  const std::filesystem::path executable =
      std::filesystem::is_directory(path, status) ? bundleExecutable(path) : path;
  // Local symbols so that two plug-ins' copies of a library never meet; never unmapped,
  // because a vendor's threads and exit handlers may still run its code.
  void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* reason = dlerror();
    error = reason ? reason : "";
    return nullptr;
  }
  auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<ModuleExitFunction>(dlsym(handle, "ModuleExit"));
  auto getFactory = reinterpret_cast<GetFactoryFunction>(dlsym(handle, "GetPluginFactory"));
  const char* missing = !entry        ? "ModuleEntry"
                        : !exit       ? "ModuleExit"
                        : !getFactory ? "GetPluginFactory"
                                      : nullptr;
  if (missing) {
    error = std::string("The module does not export ") + missing + ".";
    dlclose(handle);
    return nullptr;
  }
  if (!entry(handle)) {
    error = "The module's ModuleEntry failed.";
    dlclose(handle);
    return nullptr;
  }
  IPluginFactory* factory = getFactory();
  if (!factory) {
    exit();
    error = "The module gave no plug-in factory.";
    dlclose(handle);
    return nullptr;
  }
  std::shared_ptr<VST3Module> module(new VST3Module);
  module->handle_ = handle;
  module->factory_ = factory;
  module->exit_ = exit;
  module->executable_ = executable;
  return module;
}

VST3Module::~VST3Module() {
  if (factory_) factory_->release();
  if (exit_) exit_();
  if (handle_) dlclose(handle_);
}

std::vector<VST3Module::ClassInfo> VST3Module::classes() const {
  std::vector<ClassInfo> classes;
  void* second = nullptr;
  IPluginFactory2* factory2 = nullptr;
  if (factory_->queryInterface(IPluginFactory2::iid.tuid(), &second) == kResultOk && second)
    factory2 = static_cast<IPluginFactory2*>(second);
  const int32 count = factory_->countClasses();
  for (int32 index = 0; index < count; ++index) {
    ClassInfo info{};
    PClassInfo2 info2{};
    PClassInfo plain{};
    if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
      std::memcpy(info.id.bytes, info2.cid, 16);
      info.category.assign(info2.category, strnlen(info2.category, sizeof info2.category));
      info.name.assign(info2.name, strnlen(info2.name, sizeof info2.name));
      info.vendor.assign(info2.vendor, strnlen(info2.vendor, sizeof info2.vendor));
      info.version.assign(info2.version, strnlen(info2.version, sizeof info2.version));
    } else if (factory_->getClassInfo(index, &plain) == kResultOk) {
      std::memcpy(info.id.bytes, plain.cid, 16);
      info.category.assign(plain.category, strnlen(plain.category, sizeof plain.category));
      info.name.assign(plain.name, strnlen(plain.name, sizeof plain.name));
    } else {
      continue;
    }
    classes.push_back(std::move(info));
  }
  if (factory2) factory2->release();
  return classes;
}

}  // namespace vorlantic::vst3

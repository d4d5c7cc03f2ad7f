#pragma once

#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "platform/error.h"

namespace vorlantic {

class VorlanticVST3PresetFileError : public Error {
 public:
  enum class Code {
    unreadable = 1,
    noComponentState = 2,
    invalidClassIdentifier = 3,
    writeFailed = 4,
  };
  static constexpr const char* domain = "fi.quolbaxen.Vorlantic.VST3PresetFile";
  explicit VorlanticVST3PresetFileError(Code code);
  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

// A VST3 preset file (".vstpreset") as bytes: the plug-in's class ID and its component
// and controller states. Little-endian: "VST3", version 1, the class ID as 32 hex
// characters, the offset of the chunk list, the chunks, then "List" with its entries.
class VorlanticVST3PresetFile {
 public:
  VorlanticVST3PresetFile(std::string classIdentifier, Data componentState,
                          std::optional<Data> controllerState);

  // Throws VorlanticVST3PresetFileError (unreadable, noComponentState).
  static VorlanticVST3PresetFile presetFromData(const Data& bytes);
  // Only the component and controller chunks. Throws VorlanticVST3PresetFileError
  // (invalidClassIdentifier, writeFailed).
  static Data dataForPreset(const std::string& classIdentifier, const Data& componentState,
                            const std::optional<Data>& controllerState);

  // 32 upper-case hexadecimal digits.
  const std::string& classIdentifier() const noexcept { return classIdentifier_; }
  const Data& componentState() const noexcept { return componentState_; }
  const std::optional<Data>& controllerState() const noexcept { return controllerState_; }

 private:
  std::string classIdentifier_;
  Data componentState_;
  std::optional<Data> controllerState_;
};

}  // namespace vorlantic

#pragma once

// Named three-way gradings that an operator saves and applies to any input in any show.
// They belong to the machine, not to a show: the user default "inputColorPresets".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/coding/coding.h"
#include "model/picture/color_grading.h"
#include "platform/observation.h"
#include "platform/uuid.h"

namespace vorlantic {

class UserDefaults;

struct InputColorPreset {
  Uuid id;
  std::string name;  // trimmed, never empty
  InputColorGrading grading;

  bool operator==(const InputColorPreset&) const = default;
};

VORLANTIC_CODABLE(InputColorPreset);

// Main thread.
class InputColorPresetStore {
 public:
  static constexpr std::string_view defaultsKey = "inputColorPresets";

  // Null: the standard user defaults. Stored data that does not decode leaves the list
  // empty and the data as it is until the next write.
  explicit InputColorPresetStore(UserDefaults* defaults = nullptr);

  // Sorted by name in the user's locale ignoring case; equal names keep their order.
  const Observable<std::vector<InputColorPreset>>& presets() const { return presets_; }

  // None for an empty trimmed name or a grading that is not valid. A preset whose name
  // equals the trimmed name ignoring case takes the name and the grading, keeping its id.
  std::optional<InputColorPreset> save(std::string_view name, const InputColorGrading& grading);
  void delete_(const Uuid& id);
  std::optional<InputColorPreset> preset(std::string_view named) const;
  std::optional<std::string> name(const InputColorGrading& matching) const;

 private:
  void write(std::vector<InputColorPreset> list);

  UserDefaults* defaults_;
  Observable<std::vector<InputColorPreset>> presets_;
};

}  // namespace vorlantic

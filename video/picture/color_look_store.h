#pragma once

// The one store of baked looks: each .cube file that a look names is read and baked once
// on a background queue; render threads ask for a look's cube on every frame and get
// whatever is ready at once, never waiting for a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "platform/observation.h"
#include "video/picture/color_cube.h"
#include "video/picture/cube_lut.h"

namespace vorlantic {

class SerialQueue;

class ColorLookStore {
 public:
  struct Cube {
    std::uint64_t id = 0;
    int dimension = 0;
    ColorCubeData data;
    std::optional<std::string> title;

    bool operator==(const Cube&) const = default;
  };

  struct Ready {
    std::shared_ptr<const Cube> cube;
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct Reading {
    bool operator==(const Reading&) const = default;
  };
  using State = std::variant<Ready, Failed, Reading>;

  using Reader = std::function<CubeLUT(const std::filesystem::path&)>;
  using Reporter = std::function<void(const std::string&)>;

  // The reader defaults to CubeLUT::read, the reporter to a notice in the show journal.
  explicit ColorLookStore(Reader read = {}, Reporter report = {}, bool notifies = true);
  ~ColorLookStore();
  ColorLookStore(const ColorLookStore&) = delete;
  ColorLookStore& operator=(const ColorLookStore&) = delete;

  static ColorLookStore& shared();

  // Any thread. None until the look is baked; the first ask of a path starts its load.
  // Shared, so that a render thread's ask copies nothing.
  std::shared_ptr<const Cube> cube(const std::string& path);
  std::optional<State> state(const std::string& path) const;
  // Reads the file again; the old cube stays in use until the new one is ready.
  void reload(const std::string& path);
  // Forgets every path not in the set.
  void keepOnly(const std::set<std::string>& paths);
  // Raised by every stored load: other caches key on it.
  std::uint64_t changeCount() const;

  // Sent after each stored load when the store notifies; observe it on the main queue.
  const Subject<>& didChange() const { return didChange_; }

  // Waits until every load queued so far has run (for tools and tests).
  void waitUntilIdle();

 private:
  void load(const std::string& path);

  Reader read_;
  Reporter report_;
  bool notifies_;
  mutable std::mutex lock_;
  std::map<std::string, State> states_;
  std::uint64_t lastID_ = 0;
  std::uint64_t changeCount_ = 0;
  Subject<> didChange_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace vorlantic

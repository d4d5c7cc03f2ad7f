#include "video/picture/color_look_store.h"

#include "model/journal/show_journal.h"
#include "platform/serial_queue.h"
#include "platform/worker_pool.h"
#include "video/picture/input_color_transform.h"

namespace vorlantic {

namespace {

std::string failureMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "The file could not be read.";
  }
}

// A look's cube, its blue planes computed over the worker pool.
ColorCubeData bake(const CubeLUT& lut, int dimension) {
  auto data = std::make_shared<std::vector<float>>(colorCubeFloats(dimension));
  const InputColorTransform::Look look{lut, 1};
  const InputColorAdjustment& neutral = InputColorAdjustment::neutral();
  std::span<float> cube(*data);
  WorkerPool::shared().parallelFor(static_cast<std::size_t>(dimension), [&](std::size_t b) {
    InputColorTransform::fillCubePlanes(neutral, &look, dimension, int(b), int(b) + 1, cube);
  });
  return data;
}

}  // namespace

ColorLookStore::ColorLookStore(Reader read, Reporter report, bool notifies)
    : read_(read ? std::move(read)
                 : Reader([](const std::filesystem::path& path) { return CubeLUT::read(path); })),
      report_(report ? std::move(report) : Reporter([](const std::string& line) {
        ShowJournal::record(JournalLevel::notice, line);
      })),
      notifies_(notifies),
      queue_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.colour-looks")) {}

ColorLookStore::~ColorLookStore() { queue_.reset(); }

ColorLookStore& ColorLookStore::shared() {
  static ColorLookStore* store = new ColorLookStore();
  return *store;
}

std::shared_ptr<const ColorLookStore::Cube> ColorLookStore::cube(const std::string& path) {
  {
    std::lock_guard guard(lock_);
    const auto found = states_.find(path);
    if (found != states_.end()) {
      if (const auto* ready = std::get_if<Ready>(&found->second)) return ready->cube;
      return nullptr;
    }
    states_.emplace(path, Reading{});
  }
  queue_->async([this, path] { load(path); });
  return nullptr;
}

std::optional<ColorLookStore::State> ColorLookStore::state(const std::string& path) const {
  std::lock_guard guard(lock_);
  const auto found = states_.find(path);
  if (found == states_.end()) return std::nullopt;
  return found->second;
}

void ColorLookStore::reload(const std::string& path) {
  queue_->async([this, path] { load(path); });
}

void ColorLookStore::keepOnly(const std::set<std::string>& paths) {
  std::lock_guard guard(lock_);
  std::erase_if(states_, [&](const auto& entry) { return !paths.contains(entry.first); });
}

std::uint64_t ColorLookStore::changeCount() const {
  std::lock_guard guard(lock_);
  return changeCount_;
}

void ColorLookStore::waitUntilIdle() {
  queue_->sync([] {});
}

void ColorLookStore::load(const std::string& path) {
  const std::filesystem::path url(path);
  std::optional<CubeLUT> lut;
  std::string message;
  try {
    lut = read_(url);
  } catch (...) {
    message = failureMessage(std::current_exception());
  }
  State next = Reading{};
  if (lut) {
    const int dimension = static_cast<int>(lut->bakeDimension());
    ColorCubeData data = bake(*lut, dimension);
    std::lock_guard guard(lock_);
    next = Ready{
        std::make_shared<const Cube>(Cube{++lastID_, dimension, std::move(data), lut->title})};
  } else {
    next = Failed{message};
  }
  bool reportsFailure = false;
  {
    std::lock_guard guard(lock_);
    const auto found = states_.find(path);
    if (found == states_.end()) return;  // forgotten meanwhile
    reportsFailure =
        std::holds_alternative<Failed>(next) && !std::holds_alternative<Failed>(found->second);
    found->second = next;
    ++changeCount_;
  }
  if (reportsFailure)
    report_("LUT \u201c" + url.filename().string() + "\u201d could not be read: " + message);
  if (notifies_) didChange_.send();
}

}  // namespace vorlantic

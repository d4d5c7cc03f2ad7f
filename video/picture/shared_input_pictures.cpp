#include "video/picture/shared_input_pictures.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <vector>

#include "platform/host_clock.h"
#include "video/image/render_context.h"
#include "video/picture/color_look_store.h"
#include "video/picture/input_color_grading_stage.h"

namespace vorlantic {

namespace shared_pictures {

struct Key {
  std::uint64_t revision = 0;
  InputColorAdjustment adjustment;
  std::uint64_t lookGeneration = 0;

  bool matches(std::uint64_t r, const InputColorAdjustment& a, std::uint64_t g) const {
    return revision == r && lookGeneration == g && adjustment == a;
  }
  // Copy-assigned into a slot that keeps its storage: no allocation once warm.
  void assign(std::uint64_t r, const InputColorAdjustment& a, std::uint64_t g) {
    revision = r;
    adjustment = a;
    lookGeneration = g;
  }
};

struct Renderer {
  std::mutex lock;
  std::unique_ptr<InputColorGradingStage> stage;
  std::unique_ptr<RenderContext> context;
};

}  // namespace shared_pictures

using shared_pictures::Key;
using shared_pictures::Renderer;

struct SharedInputPictures::Input {
  struct Entry {
    Key key;
    PixelBuffer buffer;
    std::uint64_t age = 0;  // 0: empty
  };

  std::mutex mutex;
  std::condition_variable condition;
  std::array<Entry, entriesPerInput> entries;
  std::uint64_t nextAge = 1;
  std::vector<Key> inProgress;  // the first `rendering` are in use
  std::size_t rendering = 0;
  std::unique_ptr<PixelBufferPool> pool;
  Renderer production, interface;
  std::uint64_t lastAsked = 0;

  explicit Input(ColorLookStore* looks) {
    inProgress.resize(4);
    for (Renderer* r : {&production, &interface}) {
      r->stage = std::make_unique<InputColorGradingStage>(Asker::interface, looks);
      r->context = std::make_unique<RenderContext>();
    }
  }

  Entry* find(std::uint64_t r, const InputColorAdjustment& a, std::uint64_t g) {
    for (Entry& e : entries)
      if (e.age && e.key.matches(r, a, g)) return &e;
    return nullptr;
  }
  bool isRendering(std::uint64_t r, const InputColorAdjustment& a, std::uint64_t g) const {
    for (std::size_t i = 0; i < rendering; ++i)
      if (inProgress[i].matches(r, a, g)) return true;
    return false;
  }
  void dropEntries() {
    for (Entry& e : entries) {
      e.age = 0;
      e.buffer = PixelBuffer();
    }
  }
};

SharedInputPictures::SharedInputPictures(bool hasContext, Clock now, ColorLookStore* looks,
                                         std::function<void()> willRender)
    : hasContext_(hasContext),
      now_(now ? std::move(now) : Clock([] { return hostClockNanoseconds(); })),
      looks_(looks ? looks : &ColorLookStore::shared()),
      willRender_(std::move(willRender)) {}

SharedInputPictures::~SharedInputPictures() = default;

SharedInputPictures& SharedInputPictures::shared() {
  // On the CPU a context always exists.
  static SharedInputPictures* instance = new SharedInputPictures();
  return *instance;
}

std::uint64_t SharedInputPictures::renders() const { return renders_.load(); }

std::size_t SharedInputPictures::inputCount() const {
  std::lock_guard guard(lock_);
  return inputs_.size();
}

std::shared_ptr<SharedInputPictures::Input> SharedInputPictures::input(const Uuid& id,
                                                                       std::uint64_t now) {
  std::lock_guard guard(lock_);
  if (now - lastSweep_ >= sweepInterval) {
    lastSweep_ = now;
    std::erase_if(inputs_,
                  [&](const auto& entry) { return now - entry.second->lastAsked >= idleLimit; });
  }
  auto found = inputs_.find(id);
  if (found == inputs_.end()) found = inputs_.emplace(id, std::make_shared<Input>(looks_)).first;
  found->second->lastAsked = now;
  return found->second;
}

std::optional<Image> SharedInputPictures::picture(const Image& image,
                                                  const LiveVideoFrameIdentity& frame,
                                                  const InputColorAdjustment& adjustment,
                                                  Asker asker) {
  const ImageRect extent = image.extent();
  if (!hasContext_ || extent.isInfinite() || !(extent.width() >= 1) || !(extent.height() >= 1))
    return std::nullopt;
  const std::uint64_t now = now_();
  const std::shared_ptr<Input> in = input(frame.inputID, now);
  const std::uint64_t generation = looks_->changeCount();
  const auto width = static_cast<int>(std::lround(extent.width()));
  const auto height = static_cast<int>(std::lround(extent.height()));
  auto placed = [&](const PixelBuffer& buffer) {
    return Image::buffer(buffer).translated(extent.minX, extent.minY);
  };

  std::optional<PixelBuffer> target;
  {
    std::unique_lock guard(in->mutex);
    for (;;) {
      if (Input::Entry* entry = in->find(frame.revision, adjustment, generation))
        return placed(entry->buffer);
      if (!in->isRendering(frame.revision, adjustment, generation)) break;
      if (asker == Asker::production) return std::nullopt;
      in->condition.wait(guard);
    }
    if (!in->pool || in->pool->width() != width || in->pool->height() != height) {
      in->dropEntries();
      try {
        in->pool = std::make_unique<PixelBufferPool>(width, height, buffersInUse);
      } catch (const std::exception&) {
        return std::nullopt;  // the previous pool stays
      }
    }
    target = in->pool->makePixelBuffer();
    if (!target) return std::nullopt;
    if (in->rendering == in->inProgress.size()) in->inProgress.emplace_back();
    in->inProgress[in->rendering++].assign(frame.revision, adjustment, generation);
  }

  bool rendered = false;
  {
    Renderer& renderer = asker == Asker::production ? in->production : in->interface;
    std::lock_guard guard(renderer.lock);
    if (willRender_) willRender_();
    const Image graded = renderer.stage->graded(image, &adjustment, std::nullopt, *this);
    rendered = renderer.context->render(graded.translated(-extent.minX, -extent.minY), *target);
    if (rendered) {
      target->publish();
      renders_.fetch_add(1);
    }
  }

  {
    std::lock_guard guard(in->mutex);
    for (std::size_t i = 0; i < in->rendering;) {
      if (in->inProgress[i].matches(frame.revision, adjustment, generation)) {
        std::swap(in->inProgress[i], in->inProgress[--in->rendering]);
      } else {
        ++i;
      }
    }
    if (rendered) {
      // Into the empty slot, else over the oldest.
      Input::Entry* slot = &in->entries[0];
      for (Input::Entry& e : in->entries)
        if (e.age < slot->age) slot = &e;
      slot->key.assign(frame.revision, adjustment, generation);
      slot->buffer = *target;
      slot->age = in->nextAge++;
    }
  }
  in->condition.notify_all();
  if (!rendered) return std::nullopt;
  return placed(*target);
}

}  // namespace vorlantic

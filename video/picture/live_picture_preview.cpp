#include "video/picture/live_picture_preview.h"

#include "model/sources/composite_input_settings.h"
#include "platform/main_queue.h"
#include "video/picture/input_picture_join.h"

namespace vorlantic {

namespace {

using ColourEdit = PendingPictureEdit<InputColorAdjustment>;

// The colour an editor writes: its own key and effects slots cleared, none when neutral.
ColourEdit colourEdit(InputColorAdjustment adjustment) {
  adjustment.chromaKey.reset();
  adjustment.videoEffects.reset();
  if (adjustment.isNeutral()) return ColourEdit::none();
  return ColourEdit::value(std::move(adjustment));
}

template <class T>
void settleEdit(PendingPictureEdit<T>& edit, const std::optional<T>& saved) {
  if (edit.isSet() && edit.edited() == saved) edit = PendingPictureEdit<T>::unset();
}

LivePicturePreview::Fields settled(LivePicturePreview::Fields fields, const ShowInput& input) {
  settleEdit(fields.colorAdjustment, input.colorAdjustment);
  settleEdit(fields.chromaKey, input.chromaKey);
  settleEdit(fields.videoEffects, input.videoEffects);
  if (const auto* composite = input.source.as<CompositeInputSettings>()) {
    for (const CompositeLayer& layer : composite->layers) {
      const auto found = fields.layerOpacities.find(layer.id);
      if (found != fields.layerOpacities.end() && found->second == layer.opacity)
        fields.layerOpacities.erase(found);
    }
  }
  return fields;
}

void apply(const LivePicturePreview::Fields& fields, ShowInput& input) {
  input.colorAdjustment = fields.colorAdjustment.over(input.colorAdjustment);
  input.chromaKey = fields.chromaKey.over(input.chromaKey);
  input.videoEffects = fields.videoEffects.over(input.videoEffects);
  if (fields.layerOpacities.empty()) return;
  if (const auto* composite = input.source.as<CompositeInputSettings>()) {
    CompositeInputSettings changed = *composite;
    for (CompositeLayer& layer : changed.layers) {
      const auto found = fields.layerOpacities.find(layer.id);
      if (found != fields.layerOpacities.end()) layer.opacity = found->second;
    }
    input.source = std::move(changed);
  }
}

}  // namespace

LivePicturePreview& LivePicturePreview::shared() {
  static LivePicturePreview* preview = new LivePicturePreview();
  return *preview;
}

template <class Change>
void LivePicturePreview::editInput(const Uuid& inputID, Change change) {
  {
    std::lock_guard guard(lock_);
    Fields fields = inputs_.contains(inputID) ? inputs_.at(inputID) : Fields{};
    change(fields);
    if (fields.isEmpty())
      inputs_.erase(inputID);
    else
      inputs_.insert_or_assign(inputID, std::move(fields));
  }
  announce();
}

void LivePicturePreview::editColorAdjustment(const Uuid& inputID,
                                             const InputColorAdjustment& adjustment) {
  editInput(inputID, [&](Fields& f) { f.colorAdjustment = colourEdit(adjustment); });
}

void LivePicturePreview::editChromaKey(const Uuid& inputID,
                                       const std::optional<InputChromaKey>& key) {
  editInput(inputID, [&](Fields& f) { f.chromaKey = PendingPictureEdit<InputChromaKey>::of(key); });
}

void LivePicturePreview::editVideoEffects(const Uuid& inputID,
                                          const std::optional<InputVideoEffects>& effects) {
  editInput(inputID, [&](Fields& f) {
    f.videoEffects = PendingPictureEdit<InputVideoEffects>::of(effects);
  });
}

void LivePicturePreview::editLayerOpacity(const Uuid& inputID, const Uuid& layerID,
                                          double opacity) {
  editInput(inputID, [&](Fields& f) { f.layerOpacities.insert_or_assign(layerID, opacity); });
}

void LivePicturePreview::editProgramColorAdjustment(const InputColorAdjustment& adjustment) {
  {
    std::lock_guard guard(lock_);
    program_.colorAdjustment = colourEdit(adjustment);
  }
  announce();
}

void LivePicturePreview::editProgramVideoEffects(const std::optional<InputVideoEffects>& effects) {
  {
    std::lock_guard guard(lock_);
    program_.videoEffects = PendingPictureEdit<InputVideoEffects>::of(effects);
  }
  announce();
}

void LivePicturePreview::announce() {
  if (isMainThread()) {
    didChange_.send();
    return;
  }
  MainQueue::shared().async([this] { didChange_.send(); });
}

void LivePicturePreview::clear(const Uuid& inputID) {
  bool removed = false;
  {
    std::lock_guard guard(lock_);
    removed = inputs_.erase(inputID) > 0;
  }
  if (removed) announce();
}

void LivePicturePreview::settle(const Show& saved) {
  bool changed = false;
  {
    std::lock_guard guard(lock_);
    for (auto entry = inputs_.begin(); entry != inputs_.end();) {
      const ShowInput* input = nullptr;
      for (const ShowInput& candidate : saved.inputs)
        if (candidate.id == entry->first) {
          input = &candidate;
          break;
        }
      if (!input) {
        ++entry;
        continue;
      }
      Fields result = settled(entry->second, *input);
      if (result == entry->second) {
        ++entry;
        continue;
      }
      changed = true;
      if (result.isEmpty()) {
        entry = inputs_.erase(entry);
      } else {
        entry->second = std::move(result);
        ++entry;
      }
    }
    Fields program = program_;
    settleEdit(program.colorAdjustment, saved.program.colorAdjustment);
    settleEdit(program.videoEffects, saved.program.videoEffects);
    if (!(program == program_)) {
      program_ = std::move(program);
      changed = true;
    }
  }
  if (changed) announce();
}

Show LivePicturePreview::applied(const Show& show) const {
  std::map<Uuid, Fields> inputs;
  Fields program;
  {
    std::lock_guard guard(lock_);
    inputs = inputs_;
    program = program_;
  }
  if (inputs.empty() && program.isEmpty()) return show;
  Show result = show;
  for (ShowInput& input : result.inputs) {
    const auto found = inputs.find(input.id);
    if (found != inputs.end()) apply(found->second, input);
  }
  result.program.colorAdjustment = program.colorAdjustment.over(result.program.colorAdjustment);
  result.program.videoEffects = program.videoEffects.over(result.program.videoEffects);
  return result;
}

std::optional<InputColorAdjustment> LivePicturePreview::pictureAdjustment(
    const std::optional<Uuid>& inputID, const std::optional<InputColorAdjustment>& saved) const {
  if (!inputID) return saved;
  std::optional<Fields> entry = fields(*inputID);
  if (!entry || (!entry->colorAdjustment.isSet() && !entry->chromaKey.isSet() &&
                 !entry->videoEffects.isSet()))
    return saved;
  std::optional<InputColorAdjustment> colour;
  if (entry->colorAdjustment.isSet()) {
    colour = entry->colorAdjustment.edited();
  } else if (saved) {
    colour = saved;
    colour->chromaKey.reset();
    colour->videoEffects.reset();
  }
  const std::optional<InputChromaKey> key =
      entry->chromaKey.over(saved ? saved->chromaKey : std::nullopt);
  const std::optional<InputVideoEffects> effects =
      entry->videoEffects.over(saved ? saved->videoEffects : std::nullopt);
  return InputPictureJoin::join(colour, key, effects);
}

std::optional<LivePicturePreview::Fields> LivePicturePreview::fields(const Uuid& inputID) const {
  std::lock_guard guard(lock_);
  const auto found = inputs_.find(inputID);
  if (found == inputs_.end()) return std::nullopt;
  return found->second;
}

LivePicturePreview::Fields LivePicturePreview::programFields() const {
  std::lock_guard guard(lock_);
  return program_;
}

}  // namespace vorlantic

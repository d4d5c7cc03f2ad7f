#pragma once

// The uncommitted picture edits of the process, per input and once for Program: editors
// write them while a control is dragged, renderers read them at once, and they drop away
// by themselves when the saved show catches up ("settling").

#include <map>
#include <mutex>
#include <optional>

#include "model/input/show_input.h"
#include "model/picture/input_chroma_key.h"
#include "model/picture/input_color_adjustment.h"
#include "model/picture/input_video_effects.h"
#include "model/show/show.h"
#include "platform/observation.h"
#include "platform/uuid.h"

namespace vorlantic {

// A pending edit of one optional setting: unset (no edit), or set to a value or to none
// (the edit removes the setting).
template <class T>
class PendingPictureEdit {
 public:
  static PendingPictureEdit unset() { return {}; }
  static PendingPictureEdit none() { return PendingPictureEdit(std::nullopt); }
  static PendingPictureEdit value(T value) { return PendingPictureEdit(std::move(value)); }
  static PendingPictureEdit of(std::optional<T> edited) {
    return PendingPictureEdit(std::move(edited));
  }

  bool isSet() const { return isSet_; }
  // The edited setting; meaningful only when set.
  const std::optional<T>& edited() const { return edited_; }
  // The edited setting when set, otherwise `saved`.
  std::optional<T> over(const std::optional<T>& saved) const { return isSet_ ? edited_ : saved; }

  bool operator==(const PendingPictureEdit&) const = default;

 private:
  PendingPictureEdit() = default;
  explicit PendingPictureEdit(std::optional<T> edited) : isSet_(true), edited_(std::move(edited)) {}

  bool isSet_ = false;
  std::optional<T> edited_;
};

class LivePicturePreview {
 public:
  struct Fields {
    PendingPictureEdit<InputColorAdjustment> colorAdjustment =
        PendingPictureEdit<InputColorAdjustment>::unset();
    PendingPictureEdit<InputChromaKey> chromaKey = PendingPictureEdit<InputChromaKey>::unset();
    PendingPictureEdit<InputVideoEffects> videoEffects =
        PendingPictureEdit<InputVideoEffects>::unset();
    std::map<Uuid, double> layerOpacities;

    bool operator==(const Fields&) const = default;
    bool isEmpty() const {
      return !colorAdjustment.isSet() && !chromaKey.isSet() && !videoEffects.isSet() &&
             layerOpacities.empty();
    }
  };

  LivePicturePreview() = default;
  LivePicturePreview(const LivePicturePreview&) = delete;
  LivePicturePreview& operator=(const LivePicturePreview&) = delete;

  static LivePicturePreview& shared();

  // The editors' writes (main thread); each announces the change.
  void editColorAdjustment(const Uuid& inputID, const InputColorAdjustment& adjustment);
  void editChromaKey(const Uuid& inputID, const std::optional<InputChromaKey>& key);
  void editVideoEffects(const Uuid& inputID, const std::optional<InputVideoEffects>& effects);
  void editLayerOpacity(const Uuid& inputID, const Uuid& layerID, double opacity);
  void editProgramColorAdjustment(const InputColorAdjustment& adjustment);
  void editProgramVideoEffects(const std::optional<InputVideoEffects>& effects);

  // Sent on the main queue; from another thread the send is posted there and this returns.
  void announce();
  void clear(const Uuid& inputID);
  void settle(const Show& saved);
  Show applied(const Show& show) const;
  std::optional<InputColorAdjustment> pictureAdjustment(
      const std::optional<Uuid>& inputID, const std::optional<InputColorAdjustment>& saved) const;

  std::optional<Fields> fields(const Uuid& inputID) const;
  Fields programFields() const;

  // Observe on the main queue.
  const Subject<>& didChange() const { return didChange_; }

 private:
  template <class Change>
  void editInput(const Uuid& inputID, Change change);

  mutable std::mutex lock_;
  std::map<Uuid, Fields> inputs_;
  Fields program_;
  Subject<> didChange_;
};

}  // namespace vorlantic

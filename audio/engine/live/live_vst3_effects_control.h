#pragma once

// What the live audio output controller needs of a running plug-in and its editor window,
// and the small records of its effects control.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio/engine/vst3/vorlantic_vst3_processor.h"
#include "model/audio/live_audio_vst3_state_capture.h"
#include "model/audio/vst3_effect_chain_target.h"
#include "model/coding/coding.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

// A plug-in's editor in its own window. Main thread only.
class VorlanticVST3EditorSession {
 public:
  virtual ~VorlanticVST3EditorSession() = default;
  virtual bool isClosed() const = 0;
  virtual bool isVisible() const = 0;
  // Brings the window forward.
  virtual void show() = 0;
  virtual std::pair<double, double> frameOrigin() const = 0;
  virtual void setFrameOrigin(double x, double y) = 0;
  virtual void close() = 0;
  // Called when the window closes, by the operator or by close().
  virtual void setDidCloseHandler(std::function<void()> handler) = 0;
};

// The bar shown above a plug-in editor; the view is the window layer's own object.
struct VST3EditorAccessory {
  std::shared_ptr<void> view;
  double height = 0;
  double minimumWidth = 0;
};

struct VST3EditorSessionKey {
  VST3EffectChainTarget target;
  Uuid effectID;
  bool operator==(const VST3EditorSessionKey&) const = default;
};

struct VST3EditorSessionRecord {
  std::string title;
  std::shared_ptr<VorlanticVST3EditorSession> session;
};

// An editor window to reopen where it was.
struct VST3EditorRestorationRequest {
  VST3EditorSessionKey key;
  std::string title;
  double frameOriginX = 0;
  double frameOriginY = 0;
  bool operator==(const VST3EditorRestorationRequest&) const = default;
};

class VST3EditorOpenError : public Error {
 public:
  enum class Kind { audioOutputNotRunning, effectUnavailable, replacementInProgress };
  explicit VST3EditorOpenError(Kind kind);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::VST3EditorSessionKey> {
  std::size_t operator()(const vorlantic::VST3EditorSessionKey& key) const noexcept {
    return std::hash<vorlantic::VST3EffectChainTarget>{}(key.target) * 131u +
           std::hash<vorlantic::Uuid>{}(key.effectID);
  }
};

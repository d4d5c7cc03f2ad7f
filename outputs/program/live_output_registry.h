#pragma once

// The application-wide record of the outputs on air now (streams, NDI output, the
// program recording, input recordings): whether anything is on air, what to tell the
// operator before interrupting it, and how to finish every output before a show closes
// or the application quits.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document/live_output_registry_interface.h"
#include "platform/observation.h"
#include "platform/uuid.h"

namespace vorlantic {

// Whether anything is on air, readable from any thread.
class OnAirMirror {
 public:
  bool value() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void setValue(bool value) {
    std::lock_guard guard(lock_);
    value_ = value;
  }

 private:
  mutable std::mutex lock_;
  bool value_ = false;
};

class LiveOutputRegistry;

// "fi.quolbaxen.Vorlantic.wentOnAir": posted, with the registry, when the first output of
// the process goes on air; each observer names the queue it is called on.
inline constexpr std::string_view vorlanticWentOnAir = "fi.quolbaxen.Vorlantic.wentOnAir";
const Subject<const LiveOutputRegistry*>& wentOnAirNotification();

// Everything but reading the mirror runs on the main queue.
class LiveOutputRegistry final : public LiveOutputRegistryInterface {
 public:
  enum class Kind { stream, recording };
  static std::string_view toString(Kind kind);
  static std::optional<Kind> fromString(std::string_view text);

  // Finishes an output on the main queue; calls `finished` (from any thread, once) when
  // the output has stopped and closed what it writes or sends.
  using Finalize = std::function<void(std::function<void()> finished)>;

  // The one registry of the process, made on first use.
  static const std::shared_ptr<LiveOutputRegistry>& shared();

  LiveOutputRegistry();
  LiveOutputRegistry(const LiveOutputRegistry&) = delete;
  LiveOutputRegistry& operator=(const LiveOutputRegistry&) = delete;

  // Adds an entry; the output keeps the token to update and unregister it.
  Uuid register_(Kind kind, std::string description, Finalize finalize = {});
  // An unknown token changes nothing.
  void update(const Uuid& token, std::string description);
  void unregister(const Uuid& token);

  // A finish that goes on after its output has left the air (a failed recording whose
  // writer still closes its movie): finalizeAll() waits for it too, though it is no
  // longer on air. `wait` calls back once the finish is done; the owner removes it then.
  Uuid addBackgroundFinish(Finalize wait);
  void removeBackgroundFinish(const Uuid& token);

  // Runs the finishing actions one after another, each starting when the previous one
  // has called back, then waits for the background finishes, then calls `done` on the
  // main queue. Removes no entry: the outputs unregister as they stop. Sets no time
  // limit.
  void finalizeAll(std::function<void()> done) override;

  std::optional<InterruptionWarning> interruptionWarning(std::string_view before) const override;
  bool hasConfirmedInterruption() const override { return hasConfirmedInterruption_; }
  void setHasConfirmedInterruption(bool confirmed) override {
    hasConfirmedInterruption_ = confirmed;
  }

  std::size_t count() const;
  bool isOnAir() const { return onAir_.value(); }
  const OnAirMirror& onAir() const { return onAir_; }

 private:
  struct Entry {
    Kind kind;
    std::string description;
    Finalize finalize;
  };
  struct Slot {
    Uuid token;
    Entry entry;
  };

  std::vector<Slot>::iterator find(const Uuid& token);
  void runFinalizing(std::shared_ptr<std::vector<Finalize>> actions, std::size_t next,
                     std::function<void()> done);

  // Few entries: a list keeps registration order, which makes the finishing order
  // reproducible.
  std::vector<Slot> entriesByToken_;
  std::vector<std::pair<Uuid, Finalize>> backgroundFinishes_;
  OnAirMirror onAir_;
  bool hasConfirmedInterruption_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorlantic

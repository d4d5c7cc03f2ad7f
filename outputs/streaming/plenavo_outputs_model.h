#pragma once

// The six re-streaming outputs of the running cloud session, for one open show: follows
// the session, reads the outputs on a schedule, lets the operator set, switch and lay them
// out, and keeps the outputs the show remembers in step with the server both ways. Main
// queue only; the requests run on a queue of their own and answer back to it.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "model/outputs/plenavo_output_settings.h"
#include "model/outputs/plenavo_outputs.h"
#include "outputs/streaming/plenavo_output_client.h"
#include "outputs/streaming/tessarine_client.h"
#include "platform/observation.h"
#include "platform/task_queue.h"

namespace vorlantic {

class SerialQueue;

class PlenavoOutputsModel {
 public:
  static constexpr std::chrono::seconds intentPatience{15};

  struct Dependencies {
    // A client for a session host and token, or none when it is refused.
    std::function<std::optional<PlenavoOutputClient>(const std::string& host,
                                                     const std::string& token)>
        client;
    std::function<void(const std::string&)> journal;
    std::chrono::nanoseconds watchedInterval = std::chrono::seconds(2);
    std::chrono::nanoseconds interval = std::chrono::seconds(30);
    // Where the requests run; the model's own queue unless a test gives another.
    TaskQueue* requests = nullptr;
    // The host clock in nanoseconds for the intents' age; the host clock unless given.
    std::function<std::uint64_t()> uptime;

    // The outputs API of each session host at a 10-second request time-out.
    static Dependencies live();
  };

  PlenavoOutputsModel();
  explicit PlenavoOutputsModel(Dependencies dependencies);
  ~PlenavoOutputsModel();
  PlenavoOutputsModel(const PlenavoOutputsModel&) = delete;
  PlenavoOutputsModel& operator=(const PlenavoOutputsModel&) = delete;

  const Observable<std::optional<PlenavoOutputs>>& outputs() const { return outputs_; }
  const Observable<std::optional<PlenavoOutputRefusal>>& refusal() const { return refusal_; }
  const Observable<std::set<PlenavoOutputSlot>>& busy() const { return busy_; }
  const Observable<std::map<PlenavoOutputSlot, bool>>& intended() const { return intended_; }

  // The show's outputs, and where the model stores them; set by the show's owner.
  std::function<PlenavoOutputSettings()> remembered;
  std::function<void(const PlenavoOutputSettings&)> remember;
  bool isWatched = false;

  void switcherDidChange(const std::optional<Tessarine>& session);
  // Each calls `done` on the main queue once finished (at once when nothing is sent).
  void set(PlenavoOutputSlot slot, const PlenavoOutputSettings::Platform& platform,
           std::function<void()> done = {});
  void switchOn(PlenavoOutputSlot slot, std::function<void()> done = {});
  void switchOff(PlenavoOutputSlot slot, std::function<void()> done = {});
  void setPortraitLayout(PlenavoPortraitLayout layout, std::function<void()> done = {});
  // One read, in turn with the others.
  void look(bool settles, std::function<void()> done = {});
  bool isShownOn(const PlenavoOutput& output) const;
  bool isFollowing() const { return switcher_.has_value(); }
  bool isWatching() const { return watching_.has_value(); }

  // The server's settings, keeping the show's SRT part unless the server can send by SRT.
  static PlenavoOutputSettings keepingSRT(const PlenavoOutputSettings& show,
                                          const PlenavoOutputSettings& server, bool supportsSRT);
  // "set to live.example.com", "set on its page to SRT, with no address yet", "cleared".
  static std::string describe(const std::optional<PlenavoOutputSettings::Platform>& platform,
                              bool onItsPage);

 private:
  struct Switcher {
    std::string id;
    PlenavoOutputClient client;
  };
  template <class Result>
  void request(std::function<Result(const PlenavoOutputClient&)> call,
               std::function<void(PlenavoOutputsModel&, Result)> answered);
  void read(bool settles, std::function<void()> done);
  void settleIntents(const PlenavoOutputs& read);
  void settleShow(const std::string& id, const PlenavoOutputs& read, std::function<void()> done);
  void give(const PlenavoOutputSettings& settings, std::function<void()> done);
  void change(PlenavoOutputSlot slot, bool on, std::function<void()> done);
  void beginEdit();
  void endEdit();
  void startWatching();
  void stopWatching();
  void removeIntent(PlenavoOutputSlot slot);
  void setBusy(PlenavoOutputSlot slot, bool busy);
  PlenavoOutputSettings rememberedSettings() const;

  Dependencies dependencies_;
  std::shared_ptr<SerialQueue> ownRequests_;
  TaskQueue* requests_;
  Observable<std::optional<PlenavoOutputs>> outputs_;
  Observable<std::optional<PlenavoOutputRefusal>> refusal_;
  Observable<std::set<PlenavoOutputSlot>> busy_;
  Observable<std::map<PlenavoOutputSlot, bool>> intended_;
  std::map<PlenavoOutputSlot, std::uint64_t> intendedAt_;
  std::optional<Switcher> switcher_;
  std::set<std::string> settled_;
  std::optional<TimerHandle> watching_;
  std::int64_t editGeneration_ = 0;
  std::int64_t editsInFlight_ = 0;
  bool isLooking_ = false;
  std::deque<std::function<void()>> waitingToLook_;
  std::shared_ptr<PlenavoOutputsModel*> self_;
};

}  // namespace vorlantic

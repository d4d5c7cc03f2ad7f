#pragma once

// One show window's cloud switcher session: the masked service key, the session as last
// reported, the last refusal, a busy flag and the region for the next start. It starts,
// refreshes, watches, extends and ends the session, journals its changes, warns before
// its hours run out and gives the cloud panel its texts. Everything here runs on the main
// queue; the requests run on a queue of their own and their answers come back to it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/outputs/stream_destination.h"
#include "outputs/program/show_output_protocols.h"
#include "outputs/streaming/tessarine_client.h"
#include "platform/observation.h"
#include "platform/task_queue.h"

namespace vorlantic {

class SerialQueue;
class UserDefaults;
struct OutputAudioEncodingSettings;
struct OutputVideoEncodingSettings;
struct VideoSettings;

class TessarineModel final : public ShowPlenavo {
 public:
  static constexpr const char* regionDefaultsKey = "TessarineRegion";

  struct Dependencies {
    TessarineClient client;
    std::shared_ptr<TessarineKeyKeeping> keyStore;
    // The service pass; called off the main queue.
    std::function<std::string()> pass;
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(const std::string&)> journal;
    std::function<void(const std::string&)> warn;
    std::function<void(const std::string&)> announce;
    UserDefaults* defaults = nullptr;
    std::chrono::nanoseconds pollInterval = std::chrono::seconds(30);
    std::chrono::nanoseconds comingUpPollInterval = std::chrono::seconds(5);
    // Where the requests run; the model's own queue unless a test gives another.
    TaskQueue* requests = nullptr;

    // The service at its configured address, the key in the secret store, the pass of the
    // service account item; no journal, warnings or announcements until the owner sets them.
    static Dependencies live();
  };

  // The service account key item whose key is the pass.
  static const SecretStoreItem& servicePassItem();

  TessarineModel();
  explicit TessarineModel(Dependencies dependencies);
  ~TessarineModel() override;
  TessarineModel(const TessarineModel&) = delete;
  TessarineModel& operator=(const TessarineModel&) = delete;

  const Observable<std::optional<std::string>>& maskedKey() const { return maskedKey_; }
  const Observable<std::optional<Tessarine>>& switcher() const { return switcher_; }
  const Observable<std::optional<TessarineRefusal>>& refusal() const { return refusal_; }
  const Observable<bool>& isBusy() const { return isBusy_; }
  const Observable<TessarineRegion>& region() const { return region_; }
  void setRegion(TessarineRegion region);

  // Called with every new session value.
  std::function<void(const std::optional<Tessarine>&)> switcherDidChange;

  bool isRunning() const override;
  bool isComingUp() const;
  bool canStart(std::chrono::system_clock::time_point at) const;
  std::optional<std::string> refusalText() const;
  std::optional<std::string> loginText() const;
  std::optional<std::string> timeLeftText(std::chrono::system_clock::time_point at) const;
  bool isWatching() const { return watching_.has_value(); }

  void setKey(const std::optional<std::string>& key);
  // Each calls `done` on the main queue once its answer is applied (at once when it sends
  // nothing).
  void start(const std::string& format, std::function<void()> done = {});
  void refresh(std::function<void()> done = {});
  void watch();
  void extend(const std::string& extensionKey, std::function<void(bool)> done);
  void end(std::function<void()> done = {});
  void endOnceFree(std::function<void()> done) override;
  void loginLink(std::function<void(std::optional<std::string>)> done);
  void endedSwitchers(std::vector<std::string> ids,
                      std::function<void(std::set<std::string>)> done);

  // "…" for fewer than 11 characters, else the first four, "…" and the last four.
  static std::optional<std::string> mask(const std::optional<std::string>& key);
  // In the user's locale (or the ones given): day, abbreviated month, hour and minute.
  static std::string endText(std::chrono::system_clock::time_point date);
  static std::string endText(std::chrono::system_clock::time_point date, const char* locale,
                             const char* zone);
  static std::string endReasonText(const std::optional<std::string>& reason);
  static std::optional<std::string> loginText(const std::optional<std::string>& page,
                                              const std::optional<Tessarine::Login>& login);

 private:
  using Request = std::function<TessarineAnswer<Tessarine>(
      const TessarineClient&, const std::string& key, const std::string& pass)>;
  void ask(bool quietIfNotStarted, std::string key, Request request, std::function<void()> done);
  void replace(const std::optional<Tessarine>& session);
  void journalChange(const std::optional<Tessarine>& old, const Tessarine& session);
  void warnIfNear(const Tessarine& session);
  void watchTick();
  void waitUntilFree(std::function<void()> done);
  std::optional<std::string> storedKey() const;

  Dependencies dependencies_;
  std::shared_ptr<SerialQueue> ownRequests_;
  TaskQueue* requests_;
  Observable<std::optional<std::string>> maskedKey_;
  Observable<std::optional<Tessarine>> switcher_;
  Observable<std::optional<TessarineRefusal>> refusal_;
  Observable<bool> isBusy_{false};
  Observable<TessarineRegion> region_{TessarineRegion::helsinki};
  std::optional<TimerHandle> watching_;
  TimerHandle waitingToEnd_;
  std::chrono::system_clock::time_point warnedEndsAt_ =
      std::chrono::system_clock::time_point::min();
  std::set<int> warnedMinutes_;
  // Answers hold it weakly: one that finds the model gone is dropped.
  std::shared_ptr<TessarineModel*> self_;
};

namespace TessarineDestination {

// The destinations without those of ended sessions; none when nothing is removed.
std::optional<std::vector<StreamDestination>> withoutEnded(
    const std::vector<StreamDestination>& destinations, const std::set<std::string>& ended);

// The destinations brought in line with the session; none when nothing changes.
std::optional<std::vector<StreamDestination>> reconciled(
    const std::vector<StreamDestination>& destinations, const std::optional<Tessarine>& session,
    const VideoSettings& video, const OutputVideoEncodingSettings& sharedVideo,
    const OutputAudioEncodingSettings& sharedAudio);

}  // namespace TessarineDestination

}  // namespace vorlantic

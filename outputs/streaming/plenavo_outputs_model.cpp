#include "outputs/streaming/plenavo_outputs_model.h"

#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic {

namespace {

std::string slotLine(PlenavoOutputSlot slot, const std::string& what) {
  return "Plenavo: " + std::string(label(slot)) + " " + what;
}

bool meets(bool on, const PlenavoOutput::State& state) {
  const bool isOn = std::holds_alternative<PlenavoOutput::State::Connecting>(state.value) ||
                    std::holds_alternative<PlenavoOutput::State::Live>(state.value);
  return on == isOn;
}

}  // namespace

PlenavoOutputsModel::Dependencies PlenavoOutputsModel::Dependencies::live() {
  Dependencies dependencies;
  const std::string suffix = TessarineService::sessionHostSuffix(UserDefaults::standard());
  dependencies.client = [suffix](const std::string& host,
                                 const std::string& token) -> std::optional<PlenavoOutputClient> {
    auto transport = PlenavoNetwork::transport(
        host, token, ServiceNetwork::configuration(PlenavoNetwork::requestTimeout), suffix);
    if (!transport) return std::nullopt;
    return PlenavoOutputClient{std::move(*transport)};
  };
  return dependencies;
}

PlenavoOutputsModel::PlenavoOutputsModel() : PlenavoOutputsModel(Dependencies::live()) {}

PlenavoOutputsModel::PlenavoOutputsModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      requests_(dependencies_.requests),
      self_(std::make_shared<PlenavoOutputsModel*>(this)) {
  if (!dependencies_.journal) dependencies_.journal = [](const std::string&) {};
  if (!dependencies_.uptime) dependencies_.uptime = [] { return hostClockNanoseconds(); };
  if (requests_ == nullptr) {
    ownRequests_ = std::make_shared<SerialQueue>("fi.quolbaxen.Vorlantic.plenavo");
    requests_ = ownRequests_.get();
  }
}

PlenavoOutputsModel::~PlenavoOutputsModel() {
  stopWatching();
  self_.reset();
}

PlenavoOutputSettings PlenavoOutputsModel::rememberedSettings() const {
  return remembered ? remembered() : PlenavoOutputSettings::empty();
}

template <class Result>
void PlenavoOutputsModel::request(std::function<Result(const PlenavoOutputClient&)> call,
                                  std::function<void(PlenavoOutputsModel&, Result)> answered) {
  std::weak_ptr<PlenavoOutputsModel*> model = self_;
  requests_->async([model, client = switcher_->client, call = std::move(call),
                    answered = std::move(answered)]() mutable {
    Result result = call(client);
    MainQueue::shared().async(
        [model, result = std::move(result), answered = std::move(answered)]() mutable {
          if (const auto alive = model.lock()) answered(**alive, std::move(result));
        });
  });
}

void PlenavoOutputsModel::switcherDidChange(const std::optional<Tessarine>& session) {
  std::optional<PlenavoOutputClient> client;
  if (session && session->state == Tessarine::State::ready && session->apiToken &&
      dependencies_.client)
    client = dependencies_.client(session->host, *session->apiToken);
  if (!client) {
    switcher_.reset();
    outputs_.set(std::nullopt);
    refusal_.set(std::nullopt);
    stopWatching();
    return;
  }
  if (switcher_ && switcher_->id == session->id) {
    switcher_->client = std::move(*client);
  } else {
    switcher_ = Switcher{session->id, std::move(*client)};
    MainQueue::shared().async([model = std::weak_ptr<PlenavoOutputsModel*>(self_)] {
      if (const auto alive = model.lock()) (*alive)->look(true);
    });
  }
  startWatching();
}

void PlenavoOutputsModel::startWatching() {
  if (watching_) return;
  const auto pause = isWatched ? dependencies_.watchedInterval : dependencies_.interval;
  watching_ =
      MainQueue::shared().after(pause, [model = std::weak_ptr<PlenavoOutputsModel*>(self_)] {
        const auto alive = model.lock();
        if (!alive) return;
        PlenavoOutputsModel& self = **alive;
        self.watching_.reset();
        if (!self.switcher_) return;
        // The next pause begins once this read is done.
        self.watching_ = TimerHandle();
        self.look(true, [model] {
          const auto again = model.lock();
          if (!again) return;
          (*again)->watching_.reset();
          if ((*again)->switcher_) (*again)->startWatching();
        });
      });
}

void PlenavoOutputsModel::stopWatching() {
  if (watching_) watching_->cancel();
  watching_.reset();
}

void PlenavoOutputsModel::look(bool settles, std::function<void()> done) {
  if (isLooking_) {
    waitingToLook_.push_back(
        [this, settles, done = std::move(done)]() mutable { look(settles, std::move(done)); });
    return;
  }
  isLooking_ = true;
  read(settles, [model = std::weak_ptr<PlenavoOutputsModel*>(self_), done = std::move(done)] {
    if (const auto alive = model.lock()) {
      PlenavoOutputsModel& self = **alive;
      self.isLooking_ = false;
      if (!self.waitingToLook_.empty()) {
        auto next = std::move(self.waitingToLook_.front());
        self.waitingToLook_.pop_front();
        next();
      }
    }
    if (done) done();
  });
}

void PlenavoOutputsModel::read(bool settles, std::function<void()> done) {
  if (!switcher_) {
    if (done) done();
    return;
  }
  const std::string id = switcher_->id;
  const std::int64_t generation = editGeneration_;
  using Answer = std::variant<PlenavoOutputs, PlenavoOutputRefusal>;
  request<Answer>([](const PlenavoOutputClient& client) { return client.outputs(); },
                  [id, generation, settles, done = std::move(done)](PlenavoOutputsModel& self,
                                                                    Answer answer) mutable {
                    if (const auto* refusal = std::get_if<PlenavoOutputRefusal>(&answer)) {
                      self.refusal_.set(*refusal);
                      if (done) done();
                      return;
                    }
                    if (!self.switcher_ || self.switcher_->id != id) {
                      if (done) done();
                      return;
                    }
                    const PlenavoOutputs& read = std::get<PlenavoOutputs>(answer);
                    self.refusal_.set(std::nullopt);
                    self.outputs_.set(read);
                    self.settleIntents(read);
                    if (settles && self.editsInFlight_ == 0 && self.editGeneration_ == generation) {
                      self.settleShow(id, read, std::move(done));
                      return;
                    }
                    if (done) done();
                  });
}

void PlenavoOutputsModel::settleIntents(const PlenavoOutputs& read) {
  auto intended = intended_.get();
  const std::uint64_t now = dependencies_.uptime();
  for (auto it = intended.begin(); it != intended.end();) {
    const auto output = read.output(it->first);
    const bool met = output && meets(it->second, output->state);
    const auto at = intendedAt_.find(it->first);
    const std::uint64_t age = at != intendedAt_.end() && now > at->second ? now - at->second : 0;
    if (met || age > static_cast<std::uint64_t>(std::chrono::nanoseconds(intentPatience).count())) {
      intendedAt_.erase(it->first);
      it = intended.erase(it);
    } else {
      ++it;
    }
  }
  if (!(intended == intended_.get())) intended_.set(std::move(intended));
}

void PlenavoOutputsModel::settleShow(const std::string& id, const PlenavoOutputs& read,
                                     std::function<void()> done) {
  const PlenavoOutputSettings show = rememberedSettings();
  const PlenavoOutputSettings server =
      keepingSRT(show, PlenavoOutputSettings(read), read.supportsSRT);
  if (!settled_.contains(id)) {
    settled_.insert(id);
    if (server.platformsAreEmpty() && !show.platformsAreEmpty()) {
      give(show, std::move(done));
      return;
    }
  }
  if (server == show) {
    if (done) done();
    return;
  }
  for (const PlenavoOutputSlot slot : allPlenavoOutputSlots) {
    const auto theirs = server.platform(slot);
    if (theirs != show.platform(slot))
      dependencies_.journal(slotLine(slot, describe(theirs, true)));
  }
  if (remember) remember(server);
  if (done) done();
}

void PlenavoOutputsModel::beginEdit() {
  ++editsInFlight_;
  ++editGeneration_;
}

void PlenavoOutputsModel::endEdit() {
  --editsInFlight_;
  ++editGeneration_;
}

void PlenavoOutputsModel::give(const PlenavoOutputSettings& settings, std::function<void()> done) {
  if (!switcher_) {
    if (done) done();
    return;
  }
  beginEdit();
  // One set per slot, in slot order, on the request queue; refusals are ignored.
  using Accepted = std::vector<std::string>;
  request<Accepted>(
      [settings](const PlenavoOutputClient& client) {
        Accepted accepted;
        for (const PlenavoOutputSlot slot : allPlenavoOutputSlots) {
          const auto platform = settings.platform(slot);
          if (!platform) continue;
          const auto layout =
              isPortrait(slot) ? std::optional(settings.portraitLayout) : std::nullopt;
          if (!client.set(slot, *platform, layout))
            accepted.push_back(std::string(label(slot)) + " (" + platform->hostText() + ")");
        }
        return accepted;
      },
      [done = std::move(done)](PlenavoOutputsModel& self, Accepted accepted) mutable {
        if (!accepted.empty()) {
          std::string line = "Plenavo given the Show's outputs: ";
          for (std::size_t i = 0; i < accepted.size(); ++i)
            line += (i > 0 ? ", " : "") + accepted[i];
          self.dependencies_.journal(line);
        }
        // Giving runs inside a read: this one does not wait for the turn.
        self.read(false, [model = std::weak_ptr<PlenavoOutputsModel*>(self.self_),
                          done = std::move(done)] {
          if (const auto alive = model.lock()) (*alive)->endEdit();
          if (done) done();
        });
      });
}

void PlenavoOutputsModel::setBusy(PlenavoOutputSlot slot, bool busy) {
  auto slots = busy_.get();
  if (busy)
    slots.insert(slot);
  else
    slots.erase(slot);
  busy_.set(std::move(slots));
}

void PlenavoOutputsModel::set(PlenavoOutputSlot slot,
                              const PlenavoOutputSettings::Platform& platform,
                              std::function<void()> done) {
  const PlenavoOutputSettings show = rememberedSettings();
  PlenavoOutputSettings::Platform sent = platform.trimmed();
  const auto last = outputs_.get();
  if (last && !last->supportsSRT)
    if (const auto kept = show.platform(slot)) {
      sent.transport = kept->transport;
      sent.srtURL = kept->srtURL;
      sent.srtStreamID = kept->srtStreamID;
      sent.srtPassphrase = kept->srtPassphrase;
      sent.srtLatencyMilliseconds = kept->srtLatencyMilliseconds;
    }
  if (!switcher_ || busy_.get().contains(slot)) {
    if (done) done();
    return;
  }
  setBusy(slot, true);
  beginEdit();
  const auto layout = isPortrait(slot) ? std::optional(show.portraitLayout) : std::nullopt;
  request<std::optional<PlenavoOutputRefusal>>(
      [slot, sent, layout](const PlenavoOutputClient& client) {
        return client.set(slot, sent, layout);
      },
      [slot, sent, done = std::move(done)](PlenavoOutputsModel& self,
                                           std::optional<PlenavoOutputRefusal> refusal) mutable {
        const auto finish = [slot, done = std::move(done)](PlenavoOutputsModel& model) {
          model.setBusy(slot, false);
          model.endEdit();
          if (done) done();
        };
        if (refusal) {
          self.refusal_.set(refusal);
          finish(self);
          return;
        }
        self.refusal_.set(std::nullopt);
        PlenavoOutputSettings show = self.rememberedSettings();
        show.set(slot, sent);
        if (self.remember) self.remember(show);
        self.dependencies_.journal(slotLine(slot, describe(sent, false)));
        self.read(false, [model = std::weak_ptr<PlenavoOutputsModel*>(self.self_),
                          finish = std::move(finish)]() mutable {
          if (const auto alive = model.lock()) finish(**alive);
        });
      });
}

void PlenavoOutputsModel::switchOn(PlenavoOutputSlot slot, std::function<void()> done) {
  change(slot, true, std::move(done));
}

void PlenavoOutputsModel::switchOff(PlenavoOutputSlot slot, std::function<void()> done) {
  change(slot, false, std::move(done));
}

void PlenavoOutputsModel::removeIntent(PlenavoOutputSlot slot) {
  auto intended = intended_.get();
  intended.erase(slot);
  intendedAt_.erase(slot);
  intended_.set(std::move(intended));
}

void PlenavoOutputsModel::change(PlenavoOutputSlot slot, bool on, std::function<void()> done) {
  if (!switcher_ || busy_.get().contains(slot)) {
    if (done) done();
    return;
  }
  auto intended = intended_.get();
  intended[slot] = on;
  intended_.set(std::move(intended));
  intendedAt_[slot] = dependencies_.uptime();
  setBusy(slot, true);
  beginEdit();
  request<std::optional<PlenavoOutputRefusal>>(
      [slot, on](const PlenavoOutputClient& client) {
        return on ? client.start(slot) : client.stop(slot);
      },
      [slot, on, done = std::move(done)](PlenavoOutputsModel& self,
                                         std::optional<PlenavoOutputRefusal> refusal) mutable {
        const auto finish = [slot, done = std::move(done)](PlenavoOutputsModel& model,
                                                           bool succeeded) {
          model.setBusy(slot, false);
          model.endEdit();
          if (!succeeded) model.removeIntent(slot);
          if (done) done();
        };
        if (refusal) {
          self.refusal_.set(refusal);
          finish(self, false);
          return;
        }
        self.refusal_.set(std::nullopt);
        self.dependencies_.journal(slotLine(slot, on ? "on air" : "off air"));
        self.read(false, [model = std::weak_ptr<PlenavoOutputsModel*>(self.self_),
                          finish = std::move(finish)]() mutable {
          if (const auto alive = model.lock()) finish(**alive, true);
        });
      });
}

void PlenavoOutputsModel::setPortraitLayout(PlenavoPortraitLayout layout,
                                            std::function<void()> done) {
  PlenavoOutputSettings::Platform platform;
  if (const auto last = outputs_.get())
    if (const auto output = last->output(PlenavoOutputSlot::out5)) platform = output->platform;
  const PlenavoOutputSlot slot = PlenavoOutputSlot::out5;
  if (!switcher_ || busy_.get().contains(slot)) {
    if (done) done();
    return;
  }
  setBusy(slot, true);
  beginEdit();
  request<std::optional<PlenavoOutputRefusal>>(
      [platform, layout](const PlenavoOutputClient& client) {
        return client.set(PlenavoOutputSlot::out5, platform, layout);
      },
      [layout, done = std::move(done)](PlenavoOutputsModel& self,
                                       std::optional<PlenavoOutputRefusal> refusal) mutable {
        const auto finish = [done = std::move(done)](PlenavoOutputsModel& model) {
          model.setBusy(PlenavoOutputSlot::out5, false);
          model.endEdit();
          if (done) done();
        };
        if (refusal) {
          self.refusal_.set(refusal);
          finish(self);
          return;
        }
        self.refusal_.set(std::nullopt);
        PlenavoOutputSettings show = self.rememberedSettings();
        show.portraitLayout = layout;
        if (self.remember) self.remember(show);
        self.dependencies_.journal(std::string("Plenavo: portrait outputs ") +
                                   (layout == PlenavoPortraitLayout::fit ? "fitted" : "rotated"));
        self.read(false, [model = std::weak_ptr<PlenavoOutputsModel*>(self.self_),
                          finish = std::move(finish)]() mutable {
          if (const auto alive = model.lock()) finish(**alive);
        });
      });
}

bool PlenavoOutputsModel::isShownOn(const PlenavoOutput& output) const {
  const auto intended = intended_.get();
  if (const auto found = intended.find(output.slot); found != intended.end()) return found->second;
  return meets(true, output.state);
}

PlenavoOutputSettings PlenavoOutputsModel::keepingSRT(const PlenavoOutputSettings& show,
                                                      const PlenavoOutputSettings& server,
                                                      bool supportsSRT) {
  if (supportsSRT) return server;
  PlenavoOutputSettings result;
  result.portraitLayout = server.portraitLayout;
  for (const PlenavoOutputSlot slot : allPlenavoOutputSlots) {
    const auto theirs = server.platform(slot);
    std::optional<PlenavoOutputSettings::Platform> kept;
    if (const auto ours = show.platform(slot)) {
      kept = *ours;
      kept->url = theirs ? theirs->url : std::string();
      kept->key = theirs ? theirs->key : std::string();
    } else {
      kept = theirs;
    }
    if (kept && (!kept->url.empty() || !kept->srtURL.empty())) result.set(slot, kept);
  }
  return result;
}

std::string PlenavoOutputsModel::describe(
    const std::optional<PlenavoOutputSettings::Platform>& platform, bool onItsPage) {
  const std::string suffix = onItsPage ? " on its page" : "";
  if (platform && platform->hasAnyAddress()) {
    const bool srt = platform->transport == StreamDestinationProtocol::srt;
    const std::string& own = srt ? platform->srtURL : platform->url;
    if (!own.empty()) return "set" + suffix + " to " + platform->hostText();
    return "set" + suffix + " to " + (srt ? "SRT" : "RTMP") + ", with no address yet";
  }
  return "cleared" + suffix;
}

}  // namespace vorlantic

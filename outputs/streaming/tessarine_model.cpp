#include "outputs/streaming/tessarine_model.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>

#include "model/outputs/output_encoding_settings.h"
#include "model/show/video_settings.h"
#include "model/text/text_trimming.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic {

namespace {

std::string placeOf(const Tessarine& session) {
  return TessarineRegions::nameOfCode(session.location.value_or(session.region));
}

// Runs `task` on the main queue while the model lives.
void onMain(const std::weak_ptr<TessarineModel*>& model,
            std::function<void(TessarineModel&)> task) {
  MainQueue::shared().async([model, task = std::move(task)] {
    if (const auto alive = model.lock()) task(**alive);
  });
}

}  // namespace

const SecretStoreItem& TessarineModel::servicePassItem() {
  static const SecretStoreItem item{"fi.quolbaxen.Vorlantic.service-account", "key"};
  return item;
}

TessarineModel::Dependencies TessarineModel::Dependencies::live() {
  Dependencies dependencies;
  UserDefaults& defaults = UserDefaults::standard();
  ServiceNetworkConfiguration session =
      ServiceNetwork::configuration(TessarineClient::requestTimeout);
  dependencies.client = TessarineClient{
      StreamRelayNetwork::transport(TessarineService::baseURL(defaults), std::move(session)),
      TessarineService::sessionHostSuffix(defaults)};
  dependencies.keyStore = std::make_shared<TessarineKeyStore>();
  dependencies.pass = [] {
    try {
      const auto data = servicePassItem().read();
      if (!data) return std::string();
      const std::string text(data->begin(), data->end());
      return std::string(trimmingWhitespaceAndNewlines(text));
    } catch (const SecretStoreItemError&) {
      return std::string();
    }
  };
  dependencies.defaults = &defaults;
  return dependencies;
}

TessarineModel::TessarineModel() : TessarineModel(Dependencies::live()) {}

TessarineModel::TessarineModel(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      requests_(dependencies_.requests),
      self_(std::make_shared<TessarineModel*>(this)) {
  if (!dependencies_.now) dependencies_.now = [] { return std::chrono::system_clock::now(); };
  if (!dependencies_.journal) dependencies_.journal = [](const std::string&) {};
  if (!dependencies_.warn) dependencies_.warn = [](const std::string&) {};
  if (!dependencies_.announce) dependencies_.announce = [](const std::string&) {};
  if (!dependencies_.pass) dependencies_.pass = [] { return std::string(); };
  if (requests_ == nullptr) {
    ownRequests_ = std::make_shared<SerialQueue>("fi.quolbaxen.Vorlantic.tessarine");
    requests_ = ownRequests_.get();
  }
  if (dependencies_.defaults)
    if (const auto code = dependencies_.defaults->stringValue(regionDefaultsKey))
      if (const auto region = TessarineRegions::fromCode(*code)) region_.set(*region);
  maskedKey_.set(mask(storedKey()));
}

TessarineModel::~TessarineModel() {
  if (watching_) watching_->cancel();
  waitingToEnd_.cancel();
  self_.reset();
}

void TessarineModel::setRegion(TessarineRegion region) {
  region_.set(region);
  if (dependencies_.defaults)
    dependencies_.defaults->setString(regionDefaultsKey, TessarineRegions::code(region));
}

std::optional<std::string> TessarineModel::storedKey() const {
  return dependencies_.keyStore ? dependencies_.keyStore->key() : std::nullopt;
}

bool TessarineModel::isRunning() const {
  const auto session = switcher_.get();
  return session && session->state != Tessarine::State::ended;
}

bool TessarineModel::isComingUp() const {
  const auto session = switcher_.get();
  return session && (session->state == Tessarine::State::starting ||
                     session->state == Tessarine::State::replacing);
}

bool TessarineModel::canStart(std::chrono::system_clock::time_point at) const {
  const auto session = switcher_.get();
  return !session || (session->state == Tessarine::State::ended && session->endsAt > at);
}

std::optional<std::string> TessarineModel::refusalText() const {
  const auto refusal = refusal_.get();
  if (!refusal) return std::nullopt;
  const auto session = switcher_.get();
  return refusal->operatorText(session ? session->region
                                       : std::string(TessarineRegions::code(region_.get())));
}

std::optional<std::string> TessarineModel::loginText() const {
  const auto session = switcher_.get();
  if (!session) return std::nullopt;
  return loginText(session->page, session->login);
}

std::optional<std::string> TessarineModel::timeLeftText(
    std::chrono::system_clock::time_point at) const {
  const auto session = switcher_.get();
  if (!session || session->state == Tessarine::State::ended) return std::nullopt;
  const auto minutes = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::minutes>(session->endsAt - at).count());
  if (minutes < 60) return std::to_string(minutes) + " min left";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min left";
}

std::optional<std::string> TessarineModel::mask(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  // Characters, not bytes: a key is counted as the operator sees it.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < key->size(); ++i)
    if ((static_cast<unsigned char>((*key)[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() < 11) return std::string("…");
  return key->substr(0, starts[4]) + "…" + key->substr(starts[starts.size() - 4]);
}

std::string TessarineModel::endText(std::chrono::system_clock::time_point date) {
  return endText(date, nullptr, nullptr);
}

std::string TessarineModel::endText(std::chrono::system_clock::time_point date, const char* locale,
                                    const char* zone) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where = locale ? icu::Locale(locale) : icu::Locale::getDefault();
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(where, status));
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString::fromUTF8("dMMMjmm"), status);
  icu::SimpleDateFormat format(pattern, where, status);
  if (U_FAILURE(status)) return {};
  if (zone) format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(static_cast<UDate>(milliseconds), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::string TessarineModel::endReasonText(const std::optional<std::string>& reason) {
  if (reason == "time_over") return "its hours were over";
  if (reason == "ended") return "ended from Vorlantic";
  if (reason == "ended_by_owner") return "ended by Vorlantic's support";
  return "ended";
}

std::optional<std::string> TessarineModel::loginText(const std::optional<std::string>& page,
                                                     const std::optional<Tessarine::Login>& login) {
  if (!login) return std::nullopt;
  std::string text;
  if (page) text = "Address: " + *page + "\n";
  return text + "User: " + login->user + "\nPassword: " + login->password;
}

void TessarineModel::setKey(const std::optional<std::string>& key) {
  if (dependencies_.keyStore) {
    try {
      dependencies_.keyStore->setKey(key);
    } catch (const SecretStoreItemError&) {
      // The masked key below shows what is actually stored.
    }
  }
  const auto stored = storedKey();
  maskedKey_.set(mask(stored));
  refusal_.set(std::nullopt);
  replace(std::nullopt);
  if (stored) onMain(self_, [](TessarineModel& model) { model.refresh(); });
}

void TessarineModel::ask(bool quietIfNotStarted, std::string key, Request request,
                         std::function<void()> done) {
  isBusy_.set(true);
  std::weak_ptr<TessarineModel*> model = self_;
  requests_->async([model, quietIfNotStarted, key = std::move(key), request = std::move(request),
                    done = std::move(done), client = dependencies_.client,
                    pass = dependencies_.pass]() mutable {
    const std::string service = pass();
    auto answer = request(client, key, service);
    onMain(model, [answer = std::move(answer), quietIfNotStarted,
                   done = std::move(done)](TessarineModel& self) {
      if (const auto* session = std::get_if<Tessarine>(&answer)) {
        self.refusal_.set(std::nullopt);
        self.replace(*session);
      } else {
        const auto& refusal = std::get<TessarineRefusal>(answer);
        if (quietIfNotStarted && refusal.is<TessarineRefusal::NotStarted>()) {
          self.refusal_.set(std::nullopt);
          self.replace(std::nullopt);
        } else {
          self.refusal_.set(refusal);
        }
      }
      self.isBusy_.set(false);
      if (done) done();
    });
  });
}

void TessarineModel::start(const std::string& format, std::function<void()> done) {
  const auto key = storedKey();
  if (!key || isBusy_.get()) {
    if (done) done();
    return;
  }
  const TessarineRegion region = region_.get();
  ask(
      false, *key,
      [region, format](const TessarineClient& client, const std::string& key,
                       const std::string& pass) { return client.start(key, region, format, pass); },
      [model = std::weak_ptr<TessarineModel*>(self_), done = std::move(done)] {
        if (const auto alive = model.lock()) (*alive)->watch();
        if (done) done();
      });
}

void TessarineModel::refresh(std::function<void()> done) {
  const auto key = storedKey();
  if (!key) {
    if (done) done();
    return;
  }
  ask(
      true, *key,
      [](const TessarineClient& client, const std::string& key, const std::string& pass) {
        return client.status(key, pass);
      },
      std::move(done));
}

void TessarineModel::extend(const std::string& extensionKey, std::function<void(bool)> done) {
  const auto key = storedKey();
  if (!key || isBusy_.get()) {
    if (done) done(false);
    return;
  }
  // Keys are stored trimmed; a pasted key with a line break is trimmed the same way, and
  // one that trims to nothing sends nothing.
  const std::string extension(trimmingWhitespaceAndNewlines(extensionKey));
  if (extension.empty()) {
    if (done) done(false);
    return;
  }
  const auto session = switcher_.get();
  const std::optional<std::chrono::system_clock::time_point> before =
      session ? std::optional(session->endsAt) : std::nullopt;
  ask(
      false, *key,
      [extension](const TessarineClient& client, const std::string& key, const std::string& pass) {
        return client.extend(key, extension, pass);
      },
      [model = std::weak_ptr<TessarineModel*>(self_), before, done = std::move(done)] {
        const auto alive = model.lock();
        if (!alive) return;
        TessarineModel& self = **alive;
        bool moved = false;
        if (!self.refusal_.get()) {
          const auto now = self.switcher_.get();
          const std::optional<std::chrono::system_clock::time_point> after =
              now ? std::optional(now->endsAt) : std::nullopt;
          moved = before != after;
        }
        if (done) done(moved);
      });
}

void TessarineModel::end(std::function<void()> done) {
  const auto key = storedKey();
  if (!key || isBusy_.get()) {
    if (done) done();
    return;
  }
  ask(
      false, *key,
      [](const TessarineClient& client, const std::string& key, const std::string& pass) {
        return client.end(key, pass);
      },
      std::move(done));
}

void TessarineModel::endOnceFree(std::function<void()> done) { waitUntilFree(std::move(done)); }

void TessarineModel::waitUntilFree(std::function<void()> done) {
  if (isBusy_.get()) {
    waitingToEnd_ = MainQueue::shared().after(
        std::chrono::milliseconds(50),
        [model = std::weak_ptr<TessarineModel*>(self_), done = std::move(done)]() mutable {
          if (const auto alive = model.lock()) (*alive)->waitUntilFree(std::move(done));
        });
    return;
  }
  if (isRunning()) {
    end(std::move(done));
    return;
  }
  if (done) done();
}

void TessarineModel::loginLink(std::function<void(std::optional<std::string>)> done) {
  const auto key = storedKey();
  if (!key) {
    if (done) done(std::nullopt);
    return;
  }
  std::weak_ptr<TessarineModel*> model = self_;
  requests_->async([model, key = *key, client = dependencies_.client, pass = dependencies_.pass,
                    done = std::move(done)]() mutable {
    auto answer = client.loginLink(key, pass());
    onMain(model, [answer = std::move(answer), done = std::move(done)](TessarineModel& self) {
      if (const auto* link = std::get_if<std::string>(&answer)) {
        if (done) done(*link);
        return;
      }
      self.refusal_.set(std::get<TessarineRefusal>(answer));
      if (done) done(std::nullopt);
    });
  });
}

void TessarineModel::endedSwitchers(std::vector<std::string> ids,
                                    std::function<void(std::set<std::string>)> done) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) {
    if (done) done({});
    return;
  }
  if (ids.size() > 20) ids.resize(20);
  std::weak_ptr<TessarineModel*> model = self_;
  requests_->async([model, ids = std::move(ids), client = dependencies_.client,
                    pass = dependencies_.pass, done = std::move(done)]() mutable {
    auto answer = client.ended(ids, pass());
    onMain(model, [answer = std::move(answer), done = std::move(done)](TessarineModel&) {
      // A refusal removes nothing and is not shown.
      const auto* ended = std::get_if<std::set<std::string>>(&answer);
      if (done) done(ended ? *ended : std::set<std::string>{});
    });
  });
}

void TessarineModel::watch() {
  if (watching_ || !isRunning()) return;
  const auto interval =
      isComingUp() ? dependencies_.comingUpPollInterval : dependencies_.pollInterval;
  watching_ = MainQueue::shared().after(interval, [model = std::weak_ptr<TessarineModel*>(self_)] {
    if (const auto alive = model.lock()) (*alive)->watchTick();
  });
}

void TessarineModel::watchTick() {
  watching_.reset();
  if (!isRunning()) return;
  const auto next = [model = std::weak_ptr<TessarineModel*>(self_)] {
    if (const auto alive = model.lock()) (*alive)->watch();
  };
  if (storedKey()) {
    // A placeholder keeps a second loop from starting while this refresh is in flight.
    watching_ = TimerHandle();
    refresh([model = std::weak_ptr<TessarineModel*>(self_), next] {
      const auto alive = model.lock();
      if (!alive) return;
      (*alive)->watching_.reset();
      next();
    });
    return;
  }
  next();
}

void TessarineModel::replace(const std::optional<Tessarine>& session) {
  const auto old = switcher_.get();
  switcher_.set(session);
  if (session) {
    journalChange(old, *session);
    if (session->state == Tessarine::State::ready && old &&
        old->state == Tessarine::State::starting)
      dependencies_.announce("Plenavo is ready: it is a destination in Streaming.");
    if (session->state != Tessarine::State::ended) warnIfNear(*session);
  }
  if (!(old == session) && switcherDidChange) switcherDidChange(session);
  if (session && session->state == Tessarine::State::ended && watching_) {
    watching_->cancel();
    watching_.reset();
  }
}

void TessarineModel::journalChange(const std::optional<Tessarine>& old, const Tessarine& session) {
  using State = Tessarine::State;
  // Formatting a date is costly; only a line that names the end pays for it.
  const auto ends = [&session] { return endText(session.endsAt); };
  switch (session.state) {
    case State::starting:
      if (!old || old->state == State::ended)
        dependencies_.journal("Plenavo starting in " +
                              TessarineRegions::nameOfCode(session.region) + " (" + session.format +
                              ")");
      break;
    case State::ready:
      if (!old || old->state != State::ready)
        dependencies_.journal("Plenavo ready in " + placeOf(session) + ", ends " + ends());
      break;
    case State::replacing:
      if (!old || old->state != State::replacing)
        dependencies_.journal("Plenavo lost its server; another is starting in " +
                              placeOf(session));
      break;
    case State::ended:
      if (old && old->state != State::ended)
        dependencies_.journal("Plenavo ended (" + endReasonText(session.endReason) + ")");
      break;
  }
  if (old && old->id == session.id && session.endsAt > old->endsAt && session.state != State::ended)
    dependencies_.journal("Plenavo extended: ends " + ends());
}

void TessarineModel::warnIfNear(const Tessarine& session) {
  if (warnedEndsAt_ != session.endsAt) {
    warnedEndsAt_ = session.endsAt;
    warnedMinutes_.clear();
  }
  const double remaining =
      std::chrono::duration<double>(session.endsAt - dependencies_.now()).count();
  for (const int threshold : {30, 5}) {
    if (!(remaining > 0 && remaining <= threshold * 60.0) || warnedMinutes_.contains(threshold))
      continue;
    warnedMinutes_.insert(threshold);
    if (threshold == 30 && remaining <= 300) continue;
    const std::string text = "Plenavo ends in " + std::to_string(threshold) + " minutes, at " +
                             endText(session.endsAt) + ".";
    dependencies_.warn(text);
    dependencies_.journal(text);
  }
}

namespace TessarineDestination {

std::optional<std::vector<StreamDestination>> withoutEnded(
    const std::vector<StreamDestination>& destinations, const std::set<std::string>& ended) {
  std::vector<StreamDestination> kept;
  for (const auto& destination : destinations)
    if (!destination.tessarineID || !ended.contains(*destination.tessarineID))
      kept.push_back(destination);
  if (kept.size() == destinations.size()) return std::nullopt;
  return kept;
}

std::optional<std::vector<StreamDestination>> reconciled(
    const std::vector<StreamDestination>& destinations, const std::optional<Tessarine>& session,
    const VideoSettings& video, const OutputVideoEncodingSettings& sharedVideo,
    const OutputAudioEncodingSettings& sharedAudio) {
  std::vector<StreamDestination> result;
  const bool live = session && session->state != Tessarine::State::ended;
  for (const auto& destination : destinations) {
    if (!destination.tessarineID || (live && *destination.tessarineID == session->id))
      result.push_back(destination);
  }
  if (live && session->ingest) {
    const Tessarine::Ingest& ingest = *session->ingest;
    const bool srt = video.height < 2160;
    const auto apply = [&](StreamDestination& destination) {
      destination.name = "Plenavo";
      destination.transport =
          srt ? StreamDestinationProtocol::srt : StreamDestinationProtocol::rtmp;
      destination.serverURL = srt ? ingest.srtURL : ingest.rtmpURL;
      destination.streamKey = srt ? std::string() : ingest.rtmpKey;
      destination.srtStreamID = srt ? ingest.srtStreamID : std::string();
      destination.srtPassphrase.clear();
    };
    const auto existing = std::find_if(result.begin(), result.end(), [&](const auto& destination) {
      return destination.tessarineID == session->id;
    });
    if (existing != result.end()) {
      apply(*existing);
    } else {
      StreamDestination destination;
      destination.id = Uuid::random();
      apply(destination);
      destination.isEnabled = true;
      destination.srtLatencyMilliseconds = 1000;
      destination.tessarineID = session->id;
      StreamDestinationEncoding encoding;
      encoding.video = OutputVideoEncodingSettings{std::nullopt, std::nullopt,
                                                   sharedVideo.bitrateKilobitsPerSecond, 1.0};
      encoding.videoCodec = StreamVideoCodecSetting::h264;
      encoding.audio = sharedAudio;
      encoding.picture = StreamPicture::landscape;
      destination.encoding = encoding;
      result.push_back(std::move(destination));
    }
  }
  if (result == destinations) return std::nullopt;
  return result;
}

}  // namespace TessarineDestination

}  // namespace vorlantic

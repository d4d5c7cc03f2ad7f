#include "sources/network/vorlantic_srt_shared_listener.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <pthread.h>
#include <srt/srt.h>
#include <sys/socket.h>
#include <syslog.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/serial_queue.h"

namespace vorlantic {

struct VorlanticSRTSharedListener::Inbox {
  std::string streamID;
  std::string passphrase;
  std::int32_t latencyMilliseconds = 0;
  std::mutex mutex;
  std::condition_variable condition;
  int waitingCaller = -1;
  bool closed = false;
  std::atomic<bool> newerCaller{false};
};

namespace {

using Inbox = VorlanticSRTSharedListener::Inbox;

constexpr const char* listenerRole = "SRTSharedListener";
constexpr std::uint64_t refusalNoticeNanoseconds = 59'999'999'999;
constexpr int refusedReason = SRT_REJC_PREDEFINED + 403;  // forbidden

struct Listening {
  SRTSOCKET socket = SRT_INVALID_SOCK;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

struct SharedListenerState {
  std::mutex routesLock;
  std::map<std::int32_t, std::map<std::string, std::shared_ptr<Inbox>>> routes;
  std::map<std::int32_t, std::uint64_t> lastRefusalNanoseconds;
  std::function<void(std::int32_t)> refusalHandler;

  std::mutex lifecycleLock;  // taken before routesLock
  std::map<std::int32_t, std::unique_ptr<Listening>> listeners;
  bool exiting = false;
};

SharedListenerState& state() {
  // Reached by libsrt's threads until the process ends.
  static SharedListenerState* const instance = new SharedListenerState;
  return *instance;
}

SerialQueue& refusalQueue() {
  static SerialQueue* const queue = new SerialQueue("fi.quolbaxen.Vorlantic.srt-refusals");
  return *queue;
}

// Under routesLock: the input registered under the caller's stream ID, else the one
// registered without one.
std::shared_ptr<Inbox> route(SharedListenerState& s, std::int32_t port, const std::string& id) {
  const auto onPort = s.routes.find(port);
  if (onPort == s.routes.end()) return nullptr;
  if (const auto exact = onPort->second.find(id); exact != onPort->second.end())
    return exact->second;
  if (const auto open = onPort->second.find(std::string()); open != onPort->second.end())
    return open->second;
  return nullptr;
}

SystemError couldNotListen(std::int32_t port, const std::string& why) {
  return SystemError(listenerRole, -1, fmt::format("Could not listen on port {}: {}", port, why));
}

std::string lastSRTError() {
  const char* text = srt_getlasterror_str();
  return text && *text ? std::string(text) : std::string("the port is not available.");
}

void writeSRTLog(void*, int level, const char*, int, const char*, const char* message) {
  if (level > LOG_WARNING || !message) return;
  std::string_view text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return;
  if (level <= LOG_ERR)
    VorlanticLog::video().error("SRT: {}", text);
  else
    VorlanticLog::video().default_("SRT: {}", text);
}

int acceptHook(void* opaque, SRTSOCKET socket, int, const sockaddr*, const char* streamID) {
  const auto port = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(opaque));
  // libsrt gives a caller without a stream ID an empty text, or none: both mean none.
  const std::string id = streamID ? std::string(streamID) : std::string();
  SharedListenerState& s = state();
  std::shared_ptr<Inbox> inbox;
  std::function<void(std::int32_t)> announce;
  {
    std::lock_guard guard(s.routesLock);
    inbox = route(s, port, id);
    if (!inbox) {
      const std::uint64_t now = hostClockNanoseconds();
      const auto last = s.lastRefusalNanoseconds.find(port);
      if (last == s.lastRefusalNanoseconds.end() || now - last->second > refusalNoticeNanoseconds) {
        s.lastRefusalNanoseconds[port] = now;
        announce = s.refusalHandler;
      }
    }
  }
  if (!inbox) {
    srt_setrejectreason(socket, refusedReason);
    if (announce) refusalQueue().async([announce, port] { announce(port); });
    return -1;
  }
  const int latency = inbox->latencyMilliseconds;
  srt_setsockflag(socket, SRTO_RCVLATENCY, &latency, sizeof latency);
  if (!inbox->passphrase.empty())
    srt_setsockflag(socket, SRTO_PASSPHRASE, inbox->passphrase.data(),
                    static_cast<int>(inbox->passphrase.size()));
  return 0;
}

// Waits for callers 100 ms at a time, so that closing the port ends it without libsrt
// logging an accept on a closed socket.
void listen(Listening* owner, std::int32_t port) {
  pthread_setname_np(pthread_self(), "srt-listener");
  SharedListenerState& s = state();
  const SRTSOCKET listening = owner->socket;
  const int poll = srt_epoll_create();
  const int events = SRT_EPOLL_IN | SRT_EPOLL_ERR;
  srt_epoll_add_usock(poll, listening, &events);
  struct Release {
    int poll;
    ~Release() { srt_epoll_release(poll); }
  } release{poll};
  while (!owner->stopping.load()) {
    SRTSOCKET ready[1];
    int readyCount = 1;
    if (srt_epoll_wait(poll, ready, &readyCount, nullptr, nullptr, 100, nullptr, nullptr, nullptr,
                       nullptr) <= 0) {
      if (srt_getsockstate(listening) != SRTS_LISTENING) return;
      continue;
    }
    sockaddr_storage peer{};
    int peerLength = sizeof peer;
    const SRTSOCKET caller = srt_accept(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (caller == SRT_INVALID_SOCK) {
      if (srt_getsockstate(listening) != SRTS_LISTENING) return;
      continue;
    }
    char streamID[513] = {};
    int streamIDLength = 512;
    if (srt_getsockflag(caller, SRTO_STREAMID, streamID, &streamIDLength) != 0) streamIDLength = 0;
    std::shared_ptr<Inbox> inbox;
    {
      std::lock_guard guard(s.routesLock);
      inbox = route(s, port, std::string(streamID, static_cast<std::size_t>(streamIDLength)));
    }
    if (!inbox) {
      srt_close(caller);
      continue;
    }
    int replaced = -1;
    {
      std::lock_guard guard(inbox->mutex);
      if (inbox->closed) {
        replaced = caller;
      } else {
        replaced = inbox->waitingCaller;
        inbox->waitingCaller = caller;
        inbox->newerCaller.store(true);
        inbox->condition.notify_all();
      }
    }
    if (replaced != -1) srt_close(replaced);
  }
}

// Under lifecycleLock.
std::optional<SystemError> ensureListening(std::int32_t port) {
  SharedListenerState& s = state();
  if (s.exiting) return couldNotListen(port, "Vorlantic is quitting.");
  if (s.listeners.contains(port)) return std::nullopt;
  startSRTLibrary();
  const SRTSOCKET socket = srt_create_socket();
  if (socket == SRT_INVALID_SOCK) return couldNotListen(port, lastSRTError());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (srt_bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      srt_listen_callback(socket, acceptHook,
                          reinterpret_cast<void*>(static_cast<std::intptr_t>(port))) != 0 ||
      srt_listen(socket, 16) != 0) {
    SystemError error = couldNotListen(port, lastSRTError());
    srt_close(socket);
    return error;
  }
  auto listening = std::make_unique<Listening>();
  listening->socket = socket;
  listening->thread = std::thread(listen, listening.get(), port);
  s.listeners.emplace(port, std::move(listening));
  return std::nullopt;
}

// Under lifecycleLock, which the listening thread never takes.
void closeListening(SharedListenerState& s, std::int32_t port) {
  const auto found = s.listeners.find(port);
  if (found == s.listeners.end()) return;
  std::unique_ptr<Listening> listening = std::move(found->second);
  s.listeners.erase(found);
  listening->stopping.store(true);
  if (listening->thread.joinable()) listening->thread.join();
  srt_close(listening->socket);
}

}  // namespace

void startSRTLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    srt_setloglevel(LOG_WARNING);
    srt_setloghandler(nullptr, writeSRTLog);
    srt_startup();
  });
}

VorlanticSRTSharedListener::VorlanticSRTSharedListener(std::int32_t port,
                                                       std::optional<std::string> streamID,
                                                       std::optional<std::string> passphrase,
                                                       std::int32_t latencyMilliseconds)
    : port_(port), inbox_(std::make_shared<Inbox>()) {
  inbox_->streamID = streamID.value_or(std::string());
  inbox_->passphrase = passphrase.value_or(std::string());
  inbox_->latencyMilliseconds = latencyMilliseconds;
}

VorlanticSRTSharedListener::~VorlanticSRTSharedListener() { close(); }

bool VorlanticSRTSharedListener::claimRoute() {
  SharedListenerState& s = state();
  std::lock_guard guard(s.routesLock);
  auto& onPort = s.routes[port_];
  const auto found = onPort.find(inbox_->streamID);
  if (found != onPort.end()) return found->second == inbox_;
  onPort.emplace(inbox_->streamID, inbox_);
  return true;
}

int VorlanticSRTSharedListener::takeCallerUntil(const std::function<bool()>& condition,
                                                std::optional<SystemError>* error) {
  if (!claimRoute()) {
    if (error)
      *error =
          SystemError(listenerRole, -2,
                      fmt::format("Could not listen on port {}: another input on it {}.", port_,
                                  inbox_->streamID.empty() ? "has no stream ID either"
                                                           : "has the same stream ID"));
    return -1;
  }
  {
    SharedListenerState& s = state();
    std::lock_guard guard(s.lifecycleLock);
    if (std::optional<SystemError> failure = ensureListening(port_)) {
      if (error) *error = std::move(*failure);
      return -1;
    }
  }
  std::unique_lock lock(inbox_->mutex);
  for (;;) {
    if (inbox_->closed || inbox_->waitingCaller != -1) {
      const int caller = inbox_->waitingCaller;
      inbox_->waitingCaller = -1;
      inbox_->newerCaller.store(false);
      return caller;
    }
    if (condition && condition()) return -1;
    inbox_->condition.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void VorlanticSRTSharedListener::finishWithCaller(int socket) {
  if (socket != -1) srt_close(socket);
}

bool VorlanticSRTSharedListener::hasNewerCaller() const { return inbox_->newerCaller.load(); }

void VorlanticSRTSharedListener::close() {
  SharedListenerState& s = state();
  bool portIsEmpty = false;
  {
    std::lock_guard guard(s.routesLock);
    if (const auto onPort = s.routes.find(port_); onPort != s.routes.end()) {
      const auto own = onPort->second.find(inbox_->streamID);
      if (own != onPort->second.end() && own->second == inbox_) {
        onPort->second.erase(own);
        portIsEmpty = onPort->second.empty();
      }
    }
  }
  int taken = -1;
  {
    std::lock_guard guard(inbox_->mutex);
    inbox_->closed = true;
    taken = inbox_->waitingCaller;
    inbox_->waitingCaller = -1;
    inbox_->newerCaller.store(false);
    inbox_->condition.notify_all();
  }
  if (taken != -1) srt_close(taken);
  if (!portIsEmpty) return;
  std::lock_guard lifecycle(s.lifecycleLock);
  {
    std::lock_guard guard(s.routesLock);
    const auto onPort = s.routes.find(port_);
    if (onPort != s.routes.end() && !onPort->second.empty()) return;
    if (onPort != s.routes.end()) s.routes.erase(onPort);
  }
  closeListening(s, port_);
}

void VorlanticSRTSharedListener::setRefusalHandler(std::function<void(std::int32_t)> handler) {
  SharedListenerState& s = state();
  std::lock_guard guard(s.routesLock);
  s.refusalHandler = std::move(handler);
}

std::function<void(std::int32_t)> VorlanticSRTSharedListener::refusalHandler() {
  SharedListenerState& s = state();
  std::lock_guard guard(s.routesLock);
  return s.refusalHandler;
}

void VorlanticSRTSharedListener::closeAllForExit() {
  SharedListenerState& s = state();
  std::lock_guard lifecycle(s.lifecycleLock);
  s.exiting = true;
  while (!s.listeners.empty()) closeListening(s, s.listeners.begin()->first);
}

void VorlanticSRTSharedListener::reopenAfterExitForTesting() {
  SharedListenerState& s = state();
  std::lock_guard lifecycle(s.lifecycleLock);
  s.exiting = false;
}

bool VorlanticSRTSharedListener::routeLookupForMeasurement(std::int32_t port,
                                                           const std::string& streamID) {
  SharedListenerState& s = state();
  std::lock_guard guard(s.routesLock);
  return route(s, port, streamID) != nullptr;
}

bool VorlanticSRTSharedListener::isListeningForTesting(std::int32_t port) {
  SharedListenerState& s = state();
  std::lock_guard lifecycle(s.lifecycleLock);
  return s.listeners.contains(port);
}

}  // namespace vorlantic

#include "sources/image/operator_image_source_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "model/input/show_input.h"
#include "model/show/show.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"
#include "sources/media/media_transport_store.h"
#include "sources/tests/image_fixtures.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic::operator_image_source_session_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pictures every case uses, made once.
struct Pictures {
  fs::path folder;
  Pictures() {
    folder = mediatesting::freshFolder("image-session");
    for (const char* colour : {"red", "lime", "blue"})
      mediatesting::makeMedia(
          folder / (std::string(colour) + ".png"),
          {"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=64x36", "-frames:v", "1"});
    // Red, green, blue; a tenth of a second each.
    const std::string frames = imagetesting::colouredFramesSource(3);
    imagetesting::makeAnimation(folder / "twice.gif", frames, {"-f", "gif", "-loop", "2"});
    imagetesting::makeAnimation(folder / "forever.gif", frames, {"-f", "gif", "-loop", "0"});
  }
  ~Pictures() { fs::remove_all(folder); }
  fs::path operator()(const std::string& name) const { return folder / name; }
};

const Pictures& pictures() {
  static const Pictures made;
  return made;
}

ImageInputSettings settingsOf(std::vector<std::string> names) {
  ImageInputSettings settings;
  for (const std::string& name : names)
    settings.items.push_back({Uuid::random(), pictures()(name).string()});
  settings.slideDuration = 1.0;
  settings.transitionDuration = 0.5;
  return settings;
}

// What the centre of a picture shows.
std::string colourName(int r, int g, int b) {
  const auto near = [](int v, int want) { return std::abs(v - want) <= 12; };
  if (near(r, 255) && near(g, 0) && near(b, 0)) return "red";
  if (near(r, 0) && near(g, 255) && near(b, 0)) return "lime";
  if (near(r, 0) && near(g, 0) && near(b, 255)) return "blue";
  return "mix(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

struct Session {
  VirtualTimeEnvironment& time;
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<MediaTransportStore> transport = std::make_shared<MediaTransportStore>();
  std::shared_ptr<CompositeRenderConfigurationStore> configuration;
  Show show = Show::new_(Uuid::random());
  Uuid inputID = Uuid::random();
  ImageInputSettings settings;
  std::mutex lock;
  std::vector<std::string> statuses;
  std::vector<AutomationTrigger> triggers;
  std::vector<std::vector<ImageItem>> rescans;
  std::shared_ptr<OperatorImageSourceSession> session;

  Session(VirtualTimeEnvironment& time, ImageInputSettings imageSettings, int width = 160,
          int height = 90)
      : time(time), settings(std::move(imageSettings)) {
    show.video.width = width;
    show.video.height = height;
    show.video.frameRate = {25, 1};
    ShowInput input;
    input.id = inputID;
    input.name = "Slides";
    input.source = settings;
    show.inputs.push_back(input);
    configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
    session = OperatorImageSourceSession::make({
        inputID,
        hub,
        transport,
        configuration,
        [this](const OperatorSourceLifecycleState& state) {
          std::lock_guard guard(lock);
          statuses.push_back(state == OperatorSourceLifecycleState::running() ? "running"
                                                                              : "stopped");
        },
        nullptr,
        settings,
        [this](const std::vector<ImageItem>& items) { rescans.push_back(items); },
        [this](AutomationTrigger trigger) { triggers.push_back(trigger); },
        [] { return std::uint64_t{0}; },
    });
  }
  ~Session() {
    session->stop();
    time.runUntilIdle();
  }

  void start() {
    session->start();
    time.runUntilIdle();
  }
  void run(const std::function<void(OperatorSourceSession&)>& operation) {
    operation(*session);
    time.runUntilIdle();
  }
  void resize(int width, int height) {
    show.video.width = width;
    show.video.height = height;
    configuration->update(show);
  }
  std::optional<LiveVideoFrame> frame() { return hub->latestFrame(inputID); }
  std::uint64_t sequence() {
    const auto latest = frame();
    return latest ? latest->descriptor.timing.sequenceNumber : 0;
  }
  // "red", "lime", "blue" or a mix, and whether it was an animation or transition picture.
  std::string shown() {
    const auto latest = frame();
    if (!latest) return "nothing";
    if (const StillImage* still = latest->surface.still()) {
      const std::uint8_t* p =
          still->pixels.data() + still->bytesPerRow * (still->height / 2) + 4 * (still->width / 2);
      return colourName(p[0], p[1], p[2]);
    }
    const PixelBuffer& buffer = *latest->surface.buffer();
    const auto p = picturetesting::pixel(buffer, buffer.width() / 2, buffer.height() / 2);
    return "buffer " + colourName(p.r, p.g, p.b);
  }
  MediaTransportSnapshot snapshot() {
    return transport->input(inputID)->snapshot().value_or(MediaTransportSnapshot{});
  }
  std::string filename() { return snapshot().filename; }
};

struct Case {
  std::string name;
  std::vector<std::string> items;
  std::function<void(ImageInputSettings&)> adjust;
  std::function<void(Session&)> check;
};

TEST(OperatorImageSourceSession, EdgeCases) {
  const std::vector<Case> cases{
      {"one item never moves",
       {"red.png"},
       {},
       [](Session& s) {
         EXPECT_EQ(s.shown(), "red");
         s.run([](auto& x) { x.playMedia(false); });
         s.run([](auto& x) { x.mediaDidEnterProgram(); });
         s.run([](auto& x) { x.nextMediaItem(); });
         s.time.fastForwardBy(3s);
         EXPECT_EQ(s.shown(), "red");
         EXPECT_EQ(s.filename(), "red.png");
         EXPECT_FALSE(s.snapshot().isPlaying);
         EXPECT_EQ(s.snapshot().elapsed, 0);
         EXPECT_EQ(s.snapshot().duration, 0);
       }},
      {"a carousel that does not loop ends on its last slide, once",
       {"red.png", "lime.png", "blue.png"},
       [](ImageInputSettings& settings) {
         settings.loops = false;
         settings.transitionDuration = 0;
       },
       [](Session& s) {
         s.run([](auto& x) { x.playMedia(false); });
         EXPECT_TRUE(s.snapshot().isPlaying);
         EXPECT_EQ(s.snapshot().playlistRemainingDuration, 0.0);
         s.time.fastForwardBy(1s);
         EXPECT_EQ(s.shown(), "lime");
         s.time.fastForwardBy(1s);
         EXPECT_EQ(s.shown(), "blue");
         EXPECT_TRUE(s.triggers.empty());
         s.time.fastForwardBy(5s);
         EXPECT_EQ(s.shown(), "blue");
         EXPECT_EQ(s.filename(), "blue.png");
         EXPECT_FALSE(s.snapshot().isPlaying);
         EXPECT_EQ(s.triggers, std::vector<AutomationTrigger>{AutomationTrigger::carouselFinished});
         s.run([](auto& x) { x.nextMediaItem(); });
         EXPECT_EQ(s.shown(), "red");
         EXPECT_EQ(s.triggers.size(), 1u);
       }},
      {"a looping carousel crossfades from its last slide to its first",
       {"red.png", "lime.png"},
       {},
       [](Session& s) {
         EXPECT_EQ(s.snapshot().playlistRemainingDuration, std::nullopt);
         s.run([](auto& x) { x.playMedia(false); });
         s.time.fastForwardBy(1s);
         EXPECT_EQ(s.shown(), "buffer red");  // the crossfade's first picture
         s.time.fastForwardBy(200ms);
         EXPECT_TRUE(s.shown().starts_with("buffer mix")) << s.shown();
         s.time.fastForwardBy(400ms);
         EXPECT_EQ(s.shown(), "lime");
         s.time.fastForwardBy(400ms);
         EXPECT_EQ(s.shown(), "buffer lime");
         s.time.fastForwardBy(600ms);
         EXPECT_EQ(s.shown(), "red");
         s.time.fastForwardBy(10s);
         EXPECT_TRUE(s.triggers.empty());
         EXPECT_TRUE(s.snapshot().isPlaying);
       }},
      {"no transition time cuts",
       {"red.png", "lime.png"},
       [](ImageInputSettings& settings) { settings.transitionDuration = 0; },
       [](Session& s) {
         s.run([](auto& x) { x.nextMediaItem(); });
         EXPECT_EQ(s.shown(), "lime");
       }},
      {"back at the first slide without looping re-shows it as a cut",
       {"red.png", "lime.png"},
       [](ImageInputSettings& settings) { settings.loops = false; },
       [](Session& s) {
         const std::uint64_t before = s.sequence();
         s.run([](auto& x) { x.previousMediaItem(); });
         EXPECT_EQ(s.shown(), "red");
         EXPECT_EQ(s.sequence(), before + 1);
       }},
      {"a file deleted while playing is skipped and counted",
       {"red.png", "lime.png", "blue.png"},
       [](ImageInputSettings& settings) {
         const fs::path copy = pictures().folder / "doomed.png";
         fs::copy_file(settings.items[1].filePath, copy, fs::copy_options::overwrite_existing);
         settings.items[1].filePath = copy.string();
         settings.transitionDuration = 0;
       },
       [](Session& s) {
         EXPECT_EQ(s.snapshot().unavailableFileCount, 0);
         fs::remove(s.settings.items[1].filePath);
         s.run([](auto& x) { x.nextMediaItem(); });
         EXPECT_EQ(s.shown(), "blue");
         EXPECT_EQ(s.filename(), "blue.png");
         EXPECT_EQ(s.snapshot().unavailableFileCount, 1);
       }},
      {"go to outside the list does nothing; to the current slide restarts it",
       {"red.png", "lime.png"},
       {},
       [](Session& s) {
         s.run([](auto& x) { x.playMedia(false); });
         s.time.fastForwardBy(600ms);
         const std::uint64_t before = s.sequence();
         s.run([](auto& x) { x.goToMediaItem(-1); });
         s.run([](auto& x) { x.goToMediaItem(2); });
         EXPECT_EQ(s.sequence(), before);
         s.run([](auto& x) { x.goToMediaItem(0); });
         EXPECT_EQ(s.shown(), "red");
         EXPECT_EQ(s.sequence(), before + 1);
         EXPECT_EQ(s.snapshot().elapsed, 0);
         s.time.fastForwardBy(900ms);  // the slide's time started again
         EXPECT_EQ(s.shown(), "red");
         s.run([](auto& x) { x.goToMediaItem(1); });
         EXPECT_EQ(s.shown(), "buffer red");
       }},
      {"play from the start shows the first slide of a new order as a cut",
       {"red.png", "lime.png", "blue.png"},
       [](ImageInputSettings& settings) { settings.transitionDuration = 0; },
       [](Session& s) {
         s.run([](auto& x) { x.goToMediaItem(2); });
         EXPECT_EQ(s.shown(), "blue");
         s.run([](auto& x) { x.playMedia(true); });
         EXPECT_EQ(s.shown(), "red");
         EXPECT_TRUE(s.snapshot().isPlaying);
       }},
      {"toggling shuffle keeps the current slide and shows it afresh",
       {"red.png", "lime.png", "blue.png"},
       [](ImageInputSettings& settings) { settings.transitionDuration = 0; },
       [](Session& s) {
         s.run([](auto& x) { x.nextMediaItem(); });
         const std::uint64_t before = s.sequence();
         ImageInputSettings shuffled = s.settings;
         shuffled.shufflesImages = true;
         s.run([&](auto& x) { x.updateImageSettings(shuffled); });
         EXPECT_EQ(s.shown(), "lime");
         EXPECT_EQ(s.sequence(), before + 1);
       }},
      {"a continuous carousel ignores Program",
       {"red.png", "lime.png"},
       [](ImageInputSettings& settings) {
         settings.advancesContinuously = true;
         settings.transitionDuration = 0;
       },
       [](Session& s) {
         EXPECT_TRUE(s.snapshot().isPlaying);
         s.run([](auto& x) { x.mediaDidExitProgram(); });
         EXPECT_TRUE(s.snapshot().isPlaying);
         s.time.fastForwardBy(1s);
         EXPECT_EQ(s.shown(), "lime");
         s.run([](auto& x) { x.mediaDidEnterProgram(); });
         EXPECT_EQ(s.shown(), "lime");
       }},
      {"Program in restarts and plays; Program out pauses",
       {"red.png", "lime.png"},
       [](ImageInputSettings& settings) { settings.transitionDuration = 0; },
       [](Session& s) {
         EXPECT_FALSE(s.snapshot().isPlaying);
         s.run([](auto& x) { x.nextMediaItem(); });
         s.run([](auto& x) { x.mediaDidEnterProgram(); });
         EXPECT_EQ(s.shown(), "red");
         EXPECT_TRUE(s.snapshot().isPlaying);
         s.run([](auto& x) { x.mediaDidExitProgram(); });
         EXPECT_FALSE(s.snapshot().isPlaying);
         s.time.fastForwardBy(3s);
         EXPECT_EQ(s.shown(), "red");
       }},
      {"a rescan finding the same files calls nobody but decodes afresh",
       {},
       [](ImageInputSettings& settings) {
         const fs::path folder = pictures().folder / "followed";
         fs::create_directories(folder);
         fs::copy_file(pictures()("red.png"), folder / "a.png",
                       fs::copy_options::overwrite_existing);
         fs::copy_file(pictures()("lime.png"), folder / "b.png",
                       fs::copy_options::overwrite_existing);
         settings.folderPath = folder.string();
         settings.items = {{Uuid::random(), (folder / "a.png").string()},
                           {Uuid::random(), (folder / "b.png").string()}};
       },
       [](Session& s) {
         EXPECT_TRUE(s.rescans.empty());
         const auto before = s.frame();
         s.run([](auto& x) { x.refreshImages(); });
         EXPECT_TRUE(s.rescans.empty());
         ASSERT_TRUE(s.frame());
         EXPECT_NE(s.frame()->surface, before->surface);
         EXPECT_EQ(s.shown(), "red");
         // A new file is found, and the stored ones keep their ids.
         fs::copy_file(pictures()("blue.png"), fs::path(*s.settings.folderPath) / "c.png");
         s.run([](auto& x) { x.refreshImages(); });
         ASSERT_EQ(s.rescans.size(), 1u);
         ASSERT_EQ(s.rescans[0].size(), 3u);
         EXPECT_EQ(s.rescans[0][0], s.settings.items[0]);
         EXPECT_EQ(s.rescans[0][1], s.settings.items[1]);
         fs::remove_all(*s.settings.folderPath);
       }},
      {"a presentation change decodes again only for another canvas or mode",
       {"red.png", "lime.png"},
       {},
       [](Session& s) {
         const std::uint64_t before = s.sequence();
         s.run([](auto& x) { x.presentationMayHaveChanged(); });
         EXPECT_EQ(s.sequence(), before);
         s.resize(320, 180);
         s.run([](auto& x) { x.presentationMayHaveChanged(); });
         EXPECT_EQ(s.sequence(), before + 1);
         EXPECT_EQ(s.shown(), "red");
       }},
      {"nothing usable keeps running and says so",
       {"missing.png"},
       {},
       [](Session& s) {
         EXPECT_EQ(s.shown(), "nothing");
         EXPECT_EQ(s.filename(), "missing.png");
         EXPECT_EQ(s.snapshot().unavailableFileCount, 1);
         EXPECT_EQ(s.statuses, std::vector<std::string>{"running"});
       }},
      {"after stop nothing happens",
       {"red.png", "lime.png"},
       {},
       [](Session& s) {
         s.run([](auto& x) { x.stop(); });
         EXPECT_EQ(s.statuses, (std::vector<std::string>{"running", "stopped"}));
         EXPECT_FALSE(s.frame());
         EXPECT_FALSE(s.transport->input(s.inputID)->snapshot());
         s.run([](auto& x) { x.playMedia(true); });
         s.run([](auto& x) { x.nextMediaItem(); });
         s.run([](auto& x) { x.start(); });
         s.time.fastForwardBy(5s);
         EXPECT_FALSE(s.frame());
         EXPECT_FALSE(s.transport->input(s.inputID)->snapshot());
         EXPECT_EQ(s.statuses.size(), 2u);
       }},
  };
  VirtualTimeEnvironment time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInputSettings settings = settingsOf(c.items);
    if (c.adjust) c.adjust(settings);
    Session session(time, settings);
    session.start();
    c.check(session);
  }
}

TEST(OperatorImageSourceSession, AnAnimatedSlideStartsAtItsFirstFrameAfterItsCrossfade) {
  VirtualTimeEnvironment time;
  Session s(time, settingsOf({"red.png", "forever.gif"}));
  s.start();
  s.run([](auto& x) { x.nextMediaItem(); });
  // The crossfade runs towards the animation's first frame (red) from red.
  s.time.fastForwardBy(480ms);
  EXPECT_EQ(s.shown(), "buffer red");
  s.time.fastForwardBy(40ms);
  EXPECT_EQ(s.shown(), "buffer red");  // frame 0 of the animation
  s.time.fastForwardBy(100ms);
  EXPECT_EQ(s.shown(), "buffer lime");
  s.time.fastForwardBy(100ms);
  EXPECT_EQ(s.shown(), "buffer blue");
}

// Each slide lasts its duration from when its change fell due, crossfade and set-up
// included, so that the changes of a long carousel do not drift.
TEST(OperatorImageSourceSession, SlidesChangeAtTheirDueTimes) {
  VirtualTimeEnvironment time;
  Session s(time, settingsOf({"red.png", "lime.png", "blue.png"}));
  s.start();
  std::vector<std::pair<std::uint64_t, std::string>> changes;
  const auto subscription = s.transport->input(s.inputID)->observableSnapshot().subscribe(
      MainQueue::shared(), [&](const std::optional<MediaTransportSnapshot>& snapshot) {
        if (snapshot && (changes.empty() || changes.back().second != snapshot->filename))
          changes.emplace_back(time.now(), snapshot->filename);
      });
  const std::uint64_t began = time.now();
  s.run([](auto& x) { x.playMedia(false); });
  time.fastForwardBy(6500ms);
  ASSERT_GE(changes.size(), 7u);
  const std::vector<std::string> order{"red.png", "lime.png", "blue.png"};
  for (std::size_t k = 1; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(changes[k].second, order[k % 3]);
    const double late =
        (static_cast<double>(changes[k].first - began) - 1e9 * static_cast<double>(k)) / 1e9;
    EXPECT_LE(std::abs(late), 0.020);
  }
}

TEST(OperatorImageSourceSession, MidTransitionPicturesMixTheTwoSlides) {
  VirtualTimeEnvironment time;
  Session s(time, settingsOf({"red.png", "blue.png"}));
  s.start();
  s.run([](auto& x) { x.nextMediaItem(); });
  s.time.fastForwardBy(240ms);  // about half way
  const auto latest = s.frame();
  ASSERT_TRUE(latest);
  ASSERT_TRUE(latest->surface.buffer());
  EXPECT_EQ(latest->surface.buffer()->width(), 160);
  const auto p = picturetesting::pixel(*latest->surface.buffer(), 80, 45);
  EXPECT_NEAR(p.r, 128, 24);
  EXPECT_NEAR(p.b, 128, 24);
  EXPECT_EQ(p.a, 255);
  // A second change during the crossfade starts anew from the slide that was coming in.
  s.run([](auto& x) { x.nextMediaItem(); });
  EXPECT_EQ(s.shown(), "buffer blue");
  s.time.fastForwardBy(1s);
  EXPECT_EQ(s.shown(), "red");
  // Another canvas: the next crossfade is drawn at its size.
  s.resize(320, 180);
  s.run([](auto& x) { x.nextMediaItem(); });
  ASSERT_TRUE(s.frame() && s.frame()->surface.buffer());
  EXPECT_EQ(s.frame()->surface.buffer()->width(), 320);
  EXPECT_EQ(s.frame()->surface.buffer()->height(), 180);
  EXPECT_EQ(s.shown(), "buffer red");
}

TEST(OperatorImageSourceSession, AFiniteAnimationPlaysItsLoopsAndRestartsOnProgramIn) {
  VirtualTimeEnvironment time;
  Session s(time, settingsOf({"twice.gif"}));
  s.start();
  std::vector<std::string> seen{s.shown()};
  for (int i = 0; i < 8; ++i) {
    s.time.fastForwardBy(100ms);
    seen.push_back(s.shown());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"buffer red", "buffer lime", "buffer blue",
                                            "buffer red", "buffer lime", "buffer blue",
                                            "buffer blue", "buffer blue", "buffer blue"}));
  const std::uint64_t stopped = s.sequence();
  s.run([](auto& x) { x.mediaDidEnterProgram(); });
  EXPECT_EQ(s.shown(), "buffer red");
  EXPECT_EQ(s.sequence(), stopped + 1);
  s.time.fastForwardBy(100ms);
  EXPECT_EQ(s.shown(), "buffer lime");

  // One that loops for ever is left running.
  Session forever(time, settingsOf({"forever.gif"}));
  forever.start();
  forever.time.fastForwardBy(100ms);
  EXPECT_EQ(forever.shown(), "buffer lime");
  forever.run([](auto& x) { x.mediaDidEnterProgram(); });
  EXPECT_EQ(forever.shown(), "buffer lime");
}

// Standard error into a file for the life of the object.
class CapturedStandardError {
 public:
  CapturedStandardError() : file_(mediatesting::freshFolder("stderr") / "stderr.txt") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int into = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(into, 2);
    ::close(into);
  }
  ~CapturedStandardError() { restore(); }
  std::string text() {
    restore();
    return imagetesting::readBytes(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

int count(const std::string& text, const std::string& part) {
  int found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

TEST(OperatorImageSourceSession, ASurfaceShortageIsLoggedAtMostOnceAMinuteWithTheRunningTotal) {
  VirtualTimeEnvironment time;
  ImageInputSettings settings = settingsOf({"red.png", "blue.png"});
  settings.transitionDuration = 30;
  settings.slideDuration = 3600;
  Session s(time, settings);
  s.start();
  CapturedStandardError captured;
  s.run([](auto& x) { x.nextMediaItem(); });
  // Readers that hold every transition picture they see.
  std::vector<PixelBuffer> held;
  for (int tick = 0; tick < 12; ++tick) {
    if (const auto latest = s.frame(); latest && latest->surface.buffer()) {
      if (held.empty() || !(held.back() == *latest->surface.buffer()))
        held.push_back(*latest->surface.buffer());
    }
    s.time.fastForwardBy(40ms);
  }
  EXPECT_LE(held.size(), 8u);
  const std::uint64_t early = s.session->droppedTransitionFrameCount();
  EXPECT_GT(early, 0u);
  // Two more crossfades of dropped pictures: past the first minute, short of the second.
  for (int change = 0; change < 2; ++change) {
    s.time.fastForwardBy(29s);
    s.run([](auto& x) { x.nextMediaItem(); });
  }
  s.time.fastForwardBy(30s);
  const std::uint64_t total = s.session->droppedTransitionFrameCount();
  const std::string text = captured.text();
  const std::string line = "An Image transition dropped ";
  EXPECT_EQ(count(text, line), 1) << text << " early " << early << " total " << total;
  const std::size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos);
  const std::uint64_t reported = std::stoull(text.substr(at + line.size()));
  EXPECT_GT(reported, early);
  EXPECT_LT(reported, total);
  EXPECT_NE(text.find("still being read: <private:" +
                      VorlanticLog::privateHash(s.inputID.string()) + ">"),
            std::string::npos);
  EXPECT_EQ(text.find(s.inputID.string()), std::string::npos);
}

TEST(OperatorImageSourceSession, AQueueLabelNamesItsInput) {
  const Uuid id = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
  EXPECT_EQ(OperatorImageSourceSession::queueLabel(id),
            "fi.quolbaxen.Vorlantic.operator.image.0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
}

}  // namespace
}  // namespace vorlantic::operator_image_source_session_test

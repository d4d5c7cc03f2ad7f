// Outputs, data sources, control mappings, the multiview, replay, the Program picture,
// the sync tool, framing presets and meeting devices.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/show/show_validation_fixtures.h"

namespace vorlantic {
namespace show_validation_outputs_test {
namespace {

using namespace validation_fixtures;

TEST(ShowValidation, Outputs) {
  const auto destination = [](int n, StreamDestinationProtocol transport, std::int64_t latency) {
    StreamDestination made;
    made.id = id(n);
    made.name = "Destination";
    made.transport = transport;
    made.srtLatencyMilliseconds = latency;
    return made;
  };
  const auto ownEncoding = [](StreamPicture picture, std::optional<std::int64_t> width,
                              std::optional<std::int64_t> height) {
    return StreamDestinationEncoding{OutputVideoEncodingSettings{width, height, 4000, 2.0},
                                     StreamVideoCodecSetting::h264,
                                     OutputAudioEncodingSettings{128}, picture};
  };
  using P = StreamDestinationProtocol;
  StreamDestination portraitWithoutSize = destination(30, P::rtmp, 0);
  portraitWithoutSize.encoding = ownEncoding(StreamPicture::portraitCropped, {}, {});
  StreamDestination portraitUpright = destination(30, P::rtmp, 0);
  portraitUpright.encoding = ownEncoding(StreamPicture::portraitFitted, 1080, 1920);
  StreamDestination portraitWide = destination(30, P::rtmp, 0);
  portraitWide.encoding = ownEncoding(StreamPicture::portraitRotated, 1920, 1080);
  StreamDestination landscape = destination(30, P::srt, 20);
  landscape.encoding = ownEncoding(StreamPicture::landscape, {}, {});
  StreamDestination quiet = destination(30, P::rtmp, 0);
  quiet.encoding = ownEncoding(StreamPicture::landscape, {}, {});
  quiet.encoding->audio.bitrateKilobitsPerSecond = 32;

  const std::vector<Row> rows = {
      {"stream video at 100 kbit/s",
       [](Show& s) { s.outputs.stream.video.bitrateKilobitsPerSecond = 100; },
       E::invalidStreamVideoEncoding()},
      {"stream audio at 64 and recording at its defaults",
       [](Show& s) { s.outputs.stream.audio.bitrateKilobitsPerSecond = 64; }, std::nullopt},
      {"stream audio at 321 kbit/s",
       [](Show& s) { s.outputs.stream.audio.bitrateKilobitsPerSecond = 321; },
       E::invalidStreamAudioEncoding()},
      {"recording video at 499 kbit/s",
       [](Show& s) { s.outputs.recording.video.bitrateKilobitsPerSecond = 499; },
       E::invalidRecordingVideoEncoding()},
      {"input recording at 60001 kbit/s",
       [](Show& s) { s.outputs.inputRecording.videoBitrateKilobitsPerSecond = 60001; },
       E::invalidInputRecordingEncoding()},
      {"input recording with key frames every 10 s",
       [](Show& s) { s.outputs.inputRecording.keyframeIntervalSeconds = 10; }, std::nullopt},
      {"input recording with key frames every 0 s",
       [](Show& s) { s.outputs.inputRecording.keyframeIntervalSeconds = 0; },
       E::invalidInputRecordingEncoding()},
      {"blank input recording folder, before SDI",
       [](Show& s) {
         s.outputs.inputRecording.folderPath = " ";
         s.outputs.sdi.connectors = {{"", "Out 1", true}};
       },
       E::emptyInputRecordingFolderPath()},
      {"blank SDI connector",
       [](Show& s) {
         s.outputs.sdi.connectors = {{"\n", "Out 1", true}};
       },
       E::emptySDIOutputConnectorIdentifier()},
      {"one SDI connector twice, before the recording folder",
       [](Show& s) {
         s.outputs.sdi.connectors = {{"DL-1", "Out 1", true}, {"DL-1", "Out 1", false}};
         s.outputs.recording.folderPath = "";
       },
       E::duplicateSDIOutputConnector()},
      {"SDI connectors differing in case",
       [](Show& s) {
         s.outputs.sdi.connectors = {{"DL-a", "Out 1", true}, {"DL-A", "Out 2", true}};
       },
       std::nullopt},
      {"blank recording folder", [](Show& s) { s.outputs.recording.folderPath = "\t"; },
       E::emptyRecordingFolderPath()},
      {"a recording folder", [](Show& s) { s.outputs.recording.folderPath = "/Recordings"; },
       std::nullopt},
  };
  // Each destination is added to the stream's.
  const std::vector<ValueRow<StreamDestination>> destinationRows = {
      {"SRT at 20 ms", destination(30, P::srt, 20), std::nullopt},
      {"SRT at 19 ms", destination(30, P::srt, 19), E::invalidStreamDestinationSRTLatency(id(30))},
      {"SRT at 10001 ms", destination(30, P::srt, 10001),
       E::invalidStreamDestinationSRTLatency(id(30))},
      {"RTMP with a latency of 0", destination(30, P::rtmp, 0), std::nullopt},
      {"own portrait encoding without a size", portraitWithoutSize,
       E::invalidStreamDestinationEncoding(id(30))},
      {"own portrait encoding 1080 x 1920", portraitUpright, std::nullopt},
      {"own portrait encoding 1920 x 1080", portraitWide,
       E::invalidStreamDestinationEncoding(id(30))},
      {"own landscape encoding", landscape, std::nullopt},
      {"own encoding with 32 kbit/s of sound", quiet, E::invalidStreamDestinationEncoding(id(30))},
  };
  const std::vector<ValueRow<std::vector<StreamDestination>>> destinationListRows = {
      {"one destination id twice",
       {destination(30, P::rtmp, 0), destination(30, P::srt, 1)},
       E::duplicateStreamDestinationID(id(30))},
  };
  expectRows(rows, newShow());
  expectValueRows<StreamDestination>(destinationRows, newShow(),
                                     [](Show& s, const StreamDestination& destination) {
                                       s.outputs.stream.destinations.push_back(destination);
                                     });
  expectValueRows<std::vector<StreamDestination>>(
      destinationListRows, newShow(),
      [](Show& s, const std::vector<StreamDestination>& destinations) {
        s.outputs.stream.destinations = destinations;
      });
}

TEST(ShowValidation, DataSourcesAndControlMappings) {
  using R = DataSourceRefreshPolicy;
  using Sources = std::vector<ShowDataSource>;
  using Mappings = std::vector<ShowControlMapping>;
  const auto remote = [](int n, DataSourceRefreshPolicy refresh) {
    ShowDataSource source = dataSource(n, refresh);
    source.origin = DataSourceOrigin::remote("https://example.com/scores.json");
    return source;
  };
  const std::vector<ValueRow<Sources>> sourceRows = {
      {"polled every hour", Sources{dataSource(80, R::poll(3600))}, std::nullopt},
      {"polled every 0 s", Sources{dataSource(80, R::poll(0))},
       E::invalidDataSourceRefresh(id(80))},
      {"polled every 3601 s", Sources{dataSource(80, R::poll(3601))},
       E::invalidDataSourceRefresh(id(80))},
      {"watching a local file", Sources{dataSource(80, R::watchFile())}, std::nullopt},
      {"watching a remote address", Sources{remote(80, R::watchFile())},
       E::unsupportedDataSourceRefresh(id(80))},
      {"a remote address read by hand", Sources{remote(80, R::manual())}, std::nullopt},
      {"one source id twice", Sources{dataSource(80, R::manual()), remote(80, R::poll(0))},
       E::duplicateDataSourceID(id(80))},
  };
  const std::vector<ValueRow<Mappings>> mappingRows = {
      {"a mapping with a step of 60 s", Mappings{mapping(81, {60000})}, std::nullopt},
      {"one mapping id twice, before a missing step", Mappings{mapping(81, {0}), mapping(81, {})},
       E::duplicateControlMappingID(id(81))},
      {"a mapping without steps", Mappings{mapping(81, {})}, E::controlMappingWithoutSteps(id(81))},
      {"a step of 60.001 s", Mappings{mapping(81, {0, 60001})},
       E::controlMappingDelayOutOfRange(id(81))},
      {"a step of -1 ms", Mappings{mapping(81, {-1})}, E::controlMappingDelayOutOfRange(id(81))},
  };
  const std::vector<Row> rows = {
      {"data sources before mappings",
       [](Show& s) {
         s.dataSources = {dataSource(80, R::poll(0))};
         s.controlMappings = {mapping(81, {})};
       },
       E::invalidDataSourceRefresh(id(80))},
  };
  expectValueRows<Sources>(sourceRows, newShow(),
                           [](Show& s, const Sources& sources) { s.dataSources = sources; });
  expectValueRows<Mappings>(mappingRows, newShow(), [](Show& s, const Mappings& mappings) {
    s.controlMappings = mappings;
  });
  expectRows(rows, newShow());
}

TEST(ShowValidation, Multiview) {
  using Windows = std::vector<MultiviewWindow>;
  const std::vector<ValueRow<Windows>> rows = {
      {"Program, Preview, an input and an empty window",
       Windows{window(70, {0, 0, 0.5}, MultiviewSource::program()),
               window(71, {0.5, 0, 0.5}, MultiviewSource::preview()),
               window(72, {0, 0.5, 0.5}, MultiviewSource::input(id(1))),
               window(73, {0.5, 0.5, 0.5})},
       std::nullopt},
      {"one window id twice", Windows{window(70, {0, 0, 0.5}), window(70, {0.5, 0, 0.5})},
       E::duplicateMultiviewWindowID(id(70))},
      {"off the canvas", Windows{window(70, {0.6, 0, 0.5})}, E::invalidMultiviewWindow(id(70))},
      {"overlapping by a hundred-thousandth",
       Windows{window(70, {0, 0, 0.5}), window(71, {0.25, 0.25, 0.25}),
               window(72, {0.49999, 0.49999, 0.5})},
       E::overlappingMultiviewWindow(id(71))},
      {"overlapping a window two places back",
       Windows{window(70, {0, 0, 0.5}), window(71, {0.5, 0.5, 0.5}),
               window(72, {0.49999, 0.49999, 0.25})},
       E::overlappingMultiviewWindow(id(72))},
      {"overlapping by half a millionth",
       Windows{window(70, {0, 0, 0.5}), window(71, {0.4999995, 0.4999995, 0.5})}, std::nullopt},
      {"overlapping across only", Windows{window(70, {0, 0, 0.5}), window(71, {0.25, 0.5, 0.5})},
       std::nullopt},
      {"an unknown input", Windows{window(70, {0, 0, 0.5}, MultiviewSource::input(id(9)))},
       E::unknownMultiviewInput(id(70), id(9))},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectValueRows<Windows>(rows, base,
                           [](Show& s, const Windows& windows) { s.multiview.windows = windows; });
}

TEST(ShowValidation, Replay) {
  const std::vector<Row> rows = {
      {"two replay inputs before any replay setting",
       [](Show& s) {
         s.inputs = {inputOf(1, ReplayInputSettings{}), inputOf(2, ReplayInputSettings{})};
         s.replay.ringDurationSeconds = 5;
       },
       E::duplicateReplayInput()},
      {"one replay input", [](Show& s) { s.inputs = {inputOf(1, ReplayInputSettings{})}; },
       std::nullopt},
      {"ring of 9 s", [](Show& s) { s.replay.ringDurationSeconds = 9; },
       E::invalidReplayRingDuration(9)},
      {"ring of 301 s", [](Show& s) { s.replay.ringDurationSeconds = 301; },
       E::invalidReplayRingDuration(301)},
      {"capture of 30 s from a ring of 30 s",
       [](Show& s) {
         s.replay.ringDurationSeconds = 30;
         s.replay.captureSeconds = 30;
       },
       std::nullopt},
      {"capture of 31 s from a ring of 30 s",
       [](Show& s) {
         s.replay.ringDurationSeconds = 30;
         s.replay.captureSeconds = 31;
       },
       E::invalidReplayCaptureDuration(31, 30)},
      {"capture of 0 s", [](Show& s) { s.replay.captureSeconds = 0; },
       E::invalidReplayCaptureDuration(0, 60)},
      {"fade of 99 ms", [](Show& s) { s.replay.interClipFadeMilliseconds = 99; },
       E::invalidReplayInterClipFade(99)},
      {"fade of 5000 ms", [](Show& s) { s.replay.interClipFadeMilliseconds = 5000; }, std::nullopt},
      {"odd picture width",
       [](Show& s) {
         s.replay.video.width = 1279;
         s.replay.video.height = 720;
       },
       E::invalidReplayVideoEncoding()},
      {"sound at 63 kbit/s", [](Show& s) { s.replay.audio.bitrateKilobitsPerSecond = 63; },
       E::invalidReplayAudioEncoding()},
      {"speed 0.24", [](Show& s) { s.replay.playbackSpeed = 0.24; },
       E::invalidReplayPlaybackSpeed(0.24)},
      {"speed 2", [](Show& s) { s.replay.playbackSpeed = 2; }, std::nullopt},
      {"no bucket", [](Show& s) { s.replay.buckets.clear(); }, E::missingReplayBucket()},
      {"one bucket id twice, before a blank name",
       [](Show& s) {
         s.replay.buckets.push_back(ReplayBucketDefinition::default_());
         s.replay.buckets.back().name = "";
       },
       E::duplicateReplayBucketID(ReplayBucketDefinition::defaultBucketID())},
      {"blank bucket name",
       [](Show& s) {
         s.replay.buckets.push_back({id(75), " \n"});
       },
       E::emptyReplayBucketName()},
  };
  expectRows(rows, newShow());
}

TEST(ShowValidation, ProgramPictureSyncToolFramingPresetsAndMeetingDevices) {
  // A sync tool of these inputs, by their numbers.
  struct Members {
    std::optional<int> reference;
    std::vector<int> cameras;
    std::vector<int> sounds;
  };
  const std::vector<Row> rows = {
      {"Program noise reduction", [](Show& s) { s.program.videoEffects = denoised(); },
       E::programNoiseReductionUnsupported()},
      {"invalid Program effects with noise reduction",
       [](Show& s) {
         InputVideoEffects effects = denoised();
         effects.noiseReduction.amount = 2;
         s.program.videoEffects = effects;
       },
       E::invalidProgramPicture()},
      {"Program noise reduction switched off",
       [](Show& s) {
         InputVideoEffects effects = denoised();
         effects.noiseReduction.isOn = false;
         s.program.videoEffects = effects;
       },
       std::nullopt},
      {"one preset id twice, before an invalid framing",
       [](Show& s) {
         s.framingPresets = {{id(90), "Wide", InputTransform::default_()},
                             {id(90), "Tight", badTransform()}};
       },
       E::duplicateFramingPresetID(id(90))},
      {"an invalid framing",
       [](Show& s) {
         s.framingPresets = {{id(90), "Wide", InputTransform::default_()},
                             {id(91), "Tight", badTransform()}};
       },
       E::invalidFramingPreset(id(91))},
      {"meeting microphone 1000 ms late",
       [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = 1000; }, std::nullopt},
      {"meeting microphone 1001 ms late",
       [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = 1001; },
       E::invalidMeetingOutputs()},
      {"meeting microphone early",
       [](Show& s) { s.outputs.meeting.microphoneDelayMilliseconds = -1; },
       E::invalidMeetingOutputs()},
  };
  const std::vector<ValueRow<Members>> syncToolRows = {
      {"a sync tool of the show's inputs", {2, {1}, {}}, std::nullopt},
      {"of several unknown members the lowest id",
       {9, {8, 1}, {7}},
       E::unknownSyncToolInput(id(7))},
      {"the lowest id whatever the lists' order",
       {std::nullopt, {1}, {9, 8}},
       E::unknownSyncToolInput(id(8))},
      {"unknown before repeated", {1, {1}, {9}}, E::unknownSyncToolInput(id(9))},
      {"a member twice", {2, {1}, {2}}, E::invalidSyncTool()},
  };
  Show base = newShow();
  base.inputs = {camera(1), microphone(2)};
  expectRows(rows, base);
  expectValueRows<Members>(syncToolRows, base, [](Show& s, const Members& members) {
    ShowSyncTool tool;
    if (members.reference) tool.referenceSoundInputID = id(*members.reference);
    for (int n : members.cameras) tool.cameraInputIDs.push_back(id(n));
    for (int n : members.sounds) tool.soundInputIDs.push_back(id(n));
    s.syncTool = tool;
  });
}

}  // namespace
}  // namespace show_validation_outputs_test
}  // namespace vorlantic

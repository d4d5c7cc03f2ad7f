#include "model/sources/media_file_input_settings.h"

namespace vorlantic {

MediaPlaylistItem Coding<MediaPlaylistItem>::decode(const Decoder& d) {
  const auto c = d.keyed();
  MediaPlaylistItem item;
  item.id = c.require<Uuid>("id");
  item.filePath = c.require<std::string>("filePath");
  return item;
}

void Coding<MediaPlaylistItem>::encode(Encoder& e, const MediaPlaylistItem& item) {
  auto c = e.keyed();
  c.put("id", item.id);
  c.put("filePath", item.filePath);
}

MediaFileInputSettings Coding<MediaFileInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const MediaFileInputSettings defaults;
  MediaFileInputSettings s;
  s.items = c.require<std::vector<MediaPlaylistItem>>("items");
  s.folderPath = c.optional<std::string>("folderPath");
  s.restartsPlaylistOnProgramIn =
      c.read("restartsPlaylistOnProgramIn", defaults.restartsPlaylistOnProgramIn);
  s.playsOnProgramIn = c.read("playsOnProgramIn", defaults.playsOnProgramIn);
  s.pausesOnProgramOut = c.read("pausesOnProgramOut", defaults.pausesOnProgramOut);
  s.shufflesFiles = c.read("shufflesFiles", defaults.shufflesFiles);
  s.loopsPlaylist = c.read("loopsPlaylist", defaults.loopsPlaylist);
  s.advancesToNextItem = c.read("advancesToNextItem", defaults.advancesToNextItem);
  s.playsContinuously = c.read("playsContinuously", defaults.playsContinuously);
  s.normalizesLoudness = c.read("normalizesLoudness", defaults.normalizesLoudness);
  s.loudnessTargetLUFS = c.read("loudnessTargetLUFS", defaults.loudnessTargetLUFS);
  s.crossfadeDuration = c.read("crossfadeDuration", defaults.crossfadeDuration);
  return s;
}

void Coding<MediaFileInputSettings>::encode(Encoder& e, const MediaFileInputSettings& s) {
  auto c = e.keyed();
  c.put("items", s.items);
  c.put("folderPath", s.folderPath);
  c.put("restartsPlaylistOnProgramIn", s.restartsPlaylistOnProgramIn);
  c.put("playsOnProgramIn", s.playsOnProgramIn);
  c.put("pausesOnProgramOut", s.pausesOnProgramOut);
  c.put("shufflesFiles", s.shufflesFiles);
  c.put("loopsPlaylist", s.loopsPlaylist);
  c.put("advancesToNextItem", s.advancesToNextItem);
  c.put("playsContinuously", s.playsContinuously);
  c.put("normalizesLoudness", s.normalizesLoudness);
  c.put("loudnessTargetLUFS", s.loudnessTargetLUFS);
  c.put("crossfadeDuration", s.crossfadeDuration);
}

}  // namespace vorlantic

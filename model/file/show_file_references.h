#pragma once

// The one list of the files and folders a show refers to, in one fixed order. Writing
// paths relative to the show's folder, auditing missing files, relinking and collecting
// files all go through this walk: a path it does not visit is none of theirs.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/uuid.h"

namespace vorlantic {

struct Show;

// One file or folder path of a show, with what it points at and what holds it.
struct ShowFileReference {
  enum class Content { media, image, data, lut };

  // What the path points at.
  struct Role {
    // One file that the operator chose.
    struct File {
      Content content;
      bool operator==(const File&) const = default;
    };
    // One file of an input that follows a folder; the list is refilled from the folder.
    struct ScannedFile {
      Content content;
      bool operator==(const ScannedFile&) const = default;
    };
    // A folder whose contents an input follows.
    struct FollowedFolder {
      Content content;
      bool operator==(const FollowedFolder&) const = default;
    };
    // The package folder of a built-in overlay.
    struct BuiltInOverlay {
      std::string id;
      bool operator==(const BuiltInOverlay&) const = default;
    };
    // The image file or image folder chosen as an overlay parameter's value.
    struct OverlayImage {
      std::string parameterID;
      std::string packageDirectoryPath;
      bool operator==(const OverlayImage&) const = default;
    };
    // The folder of a local HTML overlay package.
    struct OverlayPackage {
      bool operator==(const OverlayPackage&) const = default;
    };
    // The folder of the replay input's clips.
    struct ReplayClips {
      bool operator==(const ReplayClips&) const = default;
    };
    // The folder that a recording output writes into.
    struct OutputFolder {
      bool operator==(const OutputFolder&) const = default;
    };

    std::variant<File, ScannedFile, FollowedFolder, BuiltInOverlay, OverlayImage, OverlayPackage,
                 ReplayClips, OutputFolder>
        value;

    static Role file(Content content) { return {File{content}}; }
    static Role scannedFile(Content content) { return {ScannedFile{content}}; }
    static Role followedFolder(Content content) { return {FollowedFolder{content}}; }
    static Role builtInOverlay(std::string id) { return {BuiltInOverlay{std::move(id)}}; }
    static Role overlayImage(std::string parameterID, std::string packageDirectoryPath) {
      return {OverlayImage{std::move(parameterID), std::move(packageDirectoryPath)}};
    }
    static Role overlayPackage() { return {OverlayPackage{}}; }
    static Role replayClips() { return {ReplayClips{}}; }
    static Role outputFolder() { return {OutputFolder{}}; }

    bool operator==(const Role&) const = default;
  };

  // What holds the path.
  struct Owner {
    struct Input {
      Uuid id;
      bool operator==(const Input&) const = default;
    };
    struct DataSource {
      Uuid id;
      bool operator==(const DataSource&) const = default;
    };
    struct ProgramRecording {
      bool operator==(const ProgramRecording&) const = default;
    };
    struct InputRecording {
      bool operator==(const InputRecording&) const = default;
    };
    struct Program {
      bool operator==(const Program&) const = default;
    };

    std::variant<Input, DataSource, ProgramRecording, InputRecording, Program> value;

    static Owner input(const Uuid& id) { return {Input{id}}; }
    static Owner dataSource(const Uuid& id) { return {DataSource{id}}; }
    static Owner programRecording() { return {ProgramRecording{}}; }
    static Owner inputRecording() { return {InputRecording{}}; }
    static Owner program() { return {Program{}}; }

    bool operator==(const Owner&) const = default;
  };

  // As the show holds it at the visit: absolute, relative to the show's folder, or empty.
  std::string path;
  Role role;
  Owner owner;
  std::string ownerName;

  bool operator==(const ShowFileReference&) const = default;
};

namespace ShowFileReferences {

// Receives each path of a show in walk order; what it leaves in `path` is stored back
// in the same place.
using Visitor =
    std::function<void(std::string& path, const ShowFileReference::Role& role,
                       const ShowFileReference::Owner& owner, const std::string& ownerName)>;

// Every path of the show in walk order: per input, its look and then the paths of its
// kind; then Program's look, local data sources and the two recording folders.
void walk(Show& show, const Visitor& visitor);

// The references of all paths, in walk order, as stored.
std::vector<ShowFileReference> references(const Show& show);

// The show with each path replaced by the answer for its reference, or kept where the
// answer is none.
Show rewriting(const Show& show,
               const std::function<std::optional<std::string>(const ShowFileReference&)>& rewrite);

}  // namespace ShowFileReferences

}  // namespace vorlantic

#include "model/file/show_file_references.h"

#include <type_traits>

#include "model/show/show.h"

namespace vorlantic {

namespace {

using Content = ShowFileReference::Content;
using Role = ShowFileReference::Role;
using Owner = ShowFileReference::Owner;
using Visitor = ShowFileReferences::Visitor;

void visitLook(std::optional<InputColorAdjustment>& adjustment, const Owner& owner,
               const std::string& ownerName, const Visitor& visitor) {
  if (adjustment && adjustment->look)
    visitor(adjustment->look->filePath, Role::file(Content::lut), owner, ownerName);
}

// Items of an input that follows a folder are refilled from it, so they are scanned
// files rather than the operator's own choices.
template <class Settings>
void visitPlaylist(Settings& settings, Content content, const Owner& owner,
                   const std::string& ownerName, const Visitor& visitor) {
  if (settings.folderPath)
    visitor(*settings.folderPath, Role::followedFolder(content), owner, ownerName);
  const Role itemRole = settings.folderPath ? Role::scannedFile(content) : Role::file(content);
  for (auto& item : settings.items) visitor(item.filePath, itemRole, owner, ownerName);
}

void visitOverlay(LocalHTMLOverlaySettings& settings, const Owner& owner,
                  const std::string& ownerName, const Visitor& visitor) {
  // The images name the package as it was before the visitor could move it.
  const std::string packageDirectoryPath = settings.packageDirectoryPath;
  const Role packageRole = settings.factoryOverlayID
                               ? Role::builtInOverlay(*settings.factoryOverlayID)
                               : Role::overlayPackage();
  visitor(settings.packageDirectoryPath, packageRole, owner, ownerName);
  for (auto& [parameterID, value] : settings.parameterValues) {
    auto* image = std::get_if<OverlayParameterValue::Image>(&value.value);
    if (image == nullptr || !image->path) continue;
    visitor(*image->path, Role::overlayImage(parameterID, packageDirectoryPath), owner, ownerName);
  }
}

void visitInput(ShowInput& input, const Visitor& visitor) {
  const Owner owner = Owner::input(input.id);
  const std::string& name = input.name;
  visitLook(input.colorAdjustment, owner, name, visitor);

  // The source can only be replaced as a whole, so only kinds that hold paths are rebuilt.
  std::optional<InputSourceSettings> rebuilt = std::visit(
      [&](const auto& current) -> std::optional<InputSourceSettings> {
        using Settings = std::decay_t<decltype(current)>;
        if constexpr (std::is_same_v<Settings, ImageInputSettings>) {
          Settings settings = current;
          visitPlaylist(settings, Content::image, owner, name, visitor);
          return settings;
        } else if constexpr (std::is_same_v<Settings, MediaFileInputSettings>) {
          Settings settings = current;
          visitPlaylist(settings, Content::media, owner, name, visitor);
          return settings;
        } else if constexpr (std::is_same_v<Settings, LocalHTMLOverlaySettings>) {
          Settings settings = current;
          visitOverlay(settings, owner, name, visitor);
          return settings;
        } else if constexpr (std::is_same_v<Settings, ReplayInputSettings>) {
          Settings settings = current;
          if (settings.folderPath) visitor(*settings.folderPath, Role::replayClips(), owner, name);
          return settings;
        } else {
          return std::nullopt;
        }
      },
      input.source.value());
  if (rebuilt) input.source = std::move(*rebuilt);
}

}  // namespace

void ShowFileReferences::walk(Show& show, const Visitor& visitor) {
  for (ShowInput& input : show.inputs) visitInput(input, visitor);

  static const std::string programName = "Program";
  visitLook(show.program.colorAdjustment, Owner::program(), programName, visitor);

  for (ShowDataSource& source : show.dataSources) {
    if (auto* file = std::get_if<DataSourceOrigin::LocalFile>(&source.origin.value))
      visitor(file->path, Role::file(Content::data), Owner::dataSource(source.id), source.name);
  }

  static const std::string programRecordingName = "Program recording";
  if (show.outputs.recording.folderPath)
    visitor(*show.outputs.recording.folderPath, Role::outputFolder(), Owner::programRecording(),
            programRecordingName);
  static const std::string inputRecordingName = "Input recording";
  if (show.outputs.inputRecording.folderPath)
    visitor(*show.outputs.inputRecording.folderPath, Role::outputFolder(), Owner::inputRecording(),
            inputRecordingName);
}

std::vector<ShowFileReference> ShowFileReferences::references(const Show& show) {
  std::vector<ShowFileReference> result;
  Show copy = show;
  walk(copy,
       [&](std::string& path, const Role& role, const Owner& owner, const std::string& ownerName) {
         result.push_back(ShowFileReference{path, role, owner, ownerName});
       });
  return result;
}

Show ShowFileReferences::rewriting(
    const Show& show,
    const std::function<std::optional<std::string>(const ShowFileReference&)>& rewrite) {
  Show copy = show;
  walk(copy,
       [&](std::string& path, const Role& role, const Owner& owner, const std::string& ownerName) {
         if (auto replacement = rewrite(ShowFileReference{path, role, owner, ownerName}))
           path = std::move(*replacement);
       });
  return copy;
}

}  // namespace vorlantic

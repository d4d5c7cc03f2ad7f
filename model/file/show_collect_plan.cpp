#include "model/file/show_collect_plan.h"

#include "model/text/unicode_text.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "model/show/show.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

using Role = ShowFileReference::Role;

constexpr const char* kMediaFilesName = "Media files";

// ---- Paths, all standardized and absolute ----

std::string lastComponent(const std::string& path) {
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool liesInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() >= 2;
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// What follows `folder` in a path that lies inside it.
std::string restAfter(const std::string& path, const std::string& folder) {
  return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// ---- Slot keys ----

std::string asciiLowercased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Composed, then lower-cased without regard to the user's language.
std::string slotKey(const std::string& name) {
  constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (name.size() > limit || !isWellFormedUTF8(name)) return asciiLowercased(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return asciiLowercased(name);
  icu::UnicodeString composed =
      nfc->normalize(icu::UnicodeString::fromUTF8(
                         icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size()))),
                     status);
  if (U_FAILURE(status)) return asciiLowercased(name);
  composed.toLower(icu::Locale::getRoot());
  std::string key;
  composed.toUTF8String(key);
  return key;
}

std::string numbered(const std::string& name, int number) {
  return number == 1 ? name : fmt::format("{} {}", name, number);
}

// ---- Candidates ----

enum class Expected { file, folder, either };

// One file or folder that could be copied.
struct Candidate {
  std::string showPath;    // as the show stores it; empty for the replay clips
  std::string name;        // last component of the standardized path
  std::string parentName;  // last component of its parent; empty for the replay clips
  std::string location;    // parent folder resolved, own name as written
  std::string source;      // fully resolved
  ShowCollectEntry entry;
  std::optional<std::string> leaf;  // the replay clips folder's own name
};

// The parent folder resolved, joined with the last component as written: links of the
// folders above are followed, a link that is the item itself is not.
std::string locationOf(const std::string& standardized, const ShowCollectFileSystem& fileSystem) {
  if (standardized == "/") return fileSystem.resolvedPath(standardized);
  return ShowCollectPlan::join(fileSystem.resolvedPath(parentPath(standardized)),
                               lastComponent(standardized));
}

std::optional<Expected> expectedEntry(const Role& role) {
  return std::visit(
      [](const auto& value) -> std::optional<Expected> {
        using R = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<R, Role::File> || std::is_same_v<R, Role::ScannedFile>)
          return Expected::file;
        else if constexpr (std::is_same_v<R, Role::FollowedFolder> ||
                           std::is_same_v<R, Role::OverlayPackage>)
          return Expected::folder;
        else if constexpr (std::is_same_v<R, Role::OverlayImage>)
          return Expected::either;
        else
          // The application's own overlays, the clip folder (handed in separately) and
          // the recording folders are never copied.
          return std::nullopt;
      },
      role.value);
}

bool isExpected(Expected expected, const ShowCollectEntry& entry) {
  switch (expected) {
    case Expected::file:
      return entry.isFile();
    case Expected::folder:
      return entry.isFolder();
    case Expected::either:
      return entry.isFile() || entry.isFolder();
  }
  return false;
}

// The name of the replay folder among the copies comes from the show; one that is not a
// single plain name would put the clips outside "Media files" or on top of it.
std::string safeFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return "Replays";
  return name;
}

// The candidate's destination relative to "Media files" when it lies in a copied folder.
std::optional<std::string> copyLocation(const Candidate& candidate,
                                        const std::vector<const Candidate*>& copiedFolders,
                                        const std::map<std::string, std::string>& destinations) {
  for (const Candidate* folder : copiedFolders) {
    const auto destination = destinations.find(folder->source);
    if (destination == destinations.end()) continue;
    const std::string& base = destination->second;
    if (candidate.source == folder->source || candidate.location == folder->location) return base;
    const std::pair<const std::string*, const std::string*> tries[] = {
        {&candidate.location, &folder->source},
        {&candidate.location, &folder->location},
        {&candidate.source, &folder->source},
        {&candidate.source, &folder->location},
    };
    for (const auto& [path, inside] : tries)
      if (liesInside(*path, *inside)) return ShowCollectPlan::join(base, restAfter(*path, *inside));
  }
  return std::nullopt;
}

}  // namespace

// ---- ShowCollectProblem ----

ShowCollectProblem::ShowCollectProblem(Kind kind, std::string path, std::string detail)
    : Error(std::move(detail)), kind_(kind), path_(std::move(path)) {}

ShowCollectProblem ShowCollectProblem::mediaFilesFolderExists(const std::string& path) {
  return ShowCollectProblem(Kind::mediaFilesFolderExists, path,
                            "Choose another folder, or remove the old Media files folder first. "
                            "Its files are never mixed with a new copy, because another Show may "
                            "still use them.");
}

ShowCollectProblem ShowCollectProblem::destinationInsideCopiedFolder(const std::string& folder) {
  return ShowCollectProblem(Kind::destinationInsideCopiedFolder, folder,
                            "Choose a folder outside \u201C" + lastComponent(folder) + "\u201D.");
}

// ---- Slots ----

std::string ShowCollectPlan::Slots::claimAlone(const std::string& name) {
  for (int number = 1;; ++number) {
    std::string candidate = numbered(name, number);
    if (used_.emplace(slotKey(candidate), Use{true, {}}).second) return candidate;
  }
}

std::pair<std::string, bool> ShowCollectPlan::Slots::claimShared(
    const std::string& name, const std::vector<std::string>& names) {
  std::set<std::string> keys;
  for (const std::string& fileName : names) keys.insert(slotKey(fileName));
  for (int number = 1;; ++number) {
    std::string candidate = numbered(name, number);
    const auto [slot, isNew] = used_.emplace(slotKey(candidate), Use{false, keys});
    if (isNew) return {std::move(candidate), true};
    Use& use = slot->second;
    if (use.isAlone) continue;
    const bool clashes = std::any_of(keys.begin(), keys.end(), [&use](const std::string& key) {
      return use.fileKeys.contains(key);
    });
    if (clashes) continue;
    use.fileKeys.insert(keys.begin(), keys.end());
    return {std::move(candidate), false};
  }
}

// ---- ShowCollectPlan ----

std::string ShowCollectPlan::join(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  if (folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

int ShowCollectPlan::fileCount() const {
  return static_cast<int>(std::count_if(items.begin(), items.end(), [](const Item& item) {
    return std::holds_alternative<Item::File>(item.value);
  }));
}

std::int64_t ShowCollectPlan::totalBytes() const {
  std::int64_t total = 0;
  for (const Item& item : items)
    if (const auto* file = std::get_if<Item::File>(&item.value)) total += file->bytes;
  return total;
}

ShowCollectPlan ShowCollectPlan::make(const Show& show, const std::string& destinationFolder,
                                      const std::optional<ShowCollectReplaySource>& replay,
                                      const std::string& applicationPath,
                                      const ShowCollectFileSystem& fileSystem) {
  const std::string destination = collectStandardizedPath(destinationFolder);
  ShowCollectPlan plan;
  plan.mediaFolder = join(destination, kMediaFilesName);
  // Whatever is there, even a link or a FIFO, may belong to another show.
  if (fileSystem.entry(fileSystem.resolvedPath(plan.mediaFolder)))
    throw ShowCollectProblem::mediaFilesFolderExists(plan.mediaFolder);

  // An empty application path names no folder, rather than the current one.
  const std::optional<std::string> application =
      applicationPath.empty()
          ? std::nullopt
          : std::optional<std::string>(fileSystem.resolvedPath(applicationPath));

  std::optional<Candidate> replayCandidate;
  std::vector<Candidate> referenceCandidates;
  for (const ShowFileReference& reference : ShowFileReferences::references(show)) {
    if (trimmingSpacesAndTabs(reference.path).empty()) continue;
    const std::optional<Expected> expected = expectedEntry(reference.role);
    if (!expected) continue;
    const std::string standardized = collectStandardizedPath(reference.path);
    const std::string resolved = fileSystem.resolvedPath(standardized);
    if (application && (resolved == *application || liesInside(resolved, *application))) continue;
    const std::optional<ShowCollectEntry> entry = fileSystem.entry(resolved);
    if (entry && isExpected(*expected, *entry)) {
      referenceCandidates.push_back(
          {reference.path, lastComponent(standardized), lastComponent(parentPath(standardized)),
           locationOf(standardized, fileSystem), resolved, *entry, std::nullopt});
      continue;
    }
    // A scanned file that went is simply no longer in its followed folder.
    if (std::holds_alternative<Role::ScannedFile>(reference.role.value)) continue;
    if (std::find(plan.missing.begin(), plan.missing.end(), reference) == plan.missing.end())
      plan.missing.push_back(reference);
  }

  if (replay) {
    const std::string standardized = collectStandardizedPath(replay->clipsFolder);
    const std::string resolved = fileSystem.resolvedPath(standardized);
    const std::optional<ShowCollectEntry> entry = fileSystem.entry(resolved);
    if (entry && entry->isFolder())
      replayCandidate = Candidate{"",
                                  safeFolderName(replay->folderName),
                                  "",
                                  locationOf(standardized, fileSystem),
                                  resolved,
                                  *entry,
                                  lastComponent(standardized)};
  }

  std::vector<const Candidate*> candidates;
  if (replayCandidate) candidates.push_back(&*replayCandidate);
  for (const Candidate& candidate : referenceCandidates) candidates.push_back(&candidate);

  // The folders to copy, none inside another: an outer folder takes in what lies in it.
  std::vector<const Candidate*> copiedFolders;
  for (const Candidate* candidate : candidates) {
    if (!candidate->entry.isFolder()) continue;
    const bool isTakenIn = std::any_of(copiedFolders.begin(), copiedFolders.end(),
                                       [candidate](const Candidate* folder) {
                                         return folder->source == candidate->source ||
                                                liesInside(candidate->location, folder->source) ||
                                                liesInside(candidate->source, folder->source);
                                       });
    if (isTakenIn) continue;
    std::erase_if(copiedFolders, [candidate](const Candidate* folder) {
      return liesInside(folder->location, candidate->source) ||
             liesInside(folder->source, candidate->source);
    });
    copiedFolders.push_back(candidate);
  }

  // A copy into the folder being copied would never end.
  const std::string resolvedDestination = fileSystem.resolvedPath(destination);
  for (const Candidate* folder : copiedFolders)
    if (folder->source == resolvedDestination || liesInside(resolvedDestination, folder->source))
      throw ShowCollectProblem::destinationInsideCopiedFolder(folder->source);

  Slots slots;
  std::map<std::string, std::string> folderDestinations;  // by folder source
  for (const Candidate* folder : copiedFolders) {
    const std::string slot = slots.claimAlone(folder->name);
    const std::string destinationInSlot = folder->leaf ? join(slot, *folder->leaf) : slot;
    folderDestinations[folder->source] = destinationInSlot;
    if (folder->leaf) plan.items.push_back(Item::folder(slot));
    plan.items.push_back(Item::folder(destinationInSlot));
    const ShowCollectListing listing = fileSystem.listing(folder->source);
    for (const std::string& inner : listing.folders)
      plan.items.push_back(Item::folder(join(destinationInSlot, inner)));
    for (const ShowCollectListing::File& file : listing.files)
      plan.items.push_back(
          Item::file(file.source, join(destinationInSlot, file.relativePath), file.bytes));
  }

  // Loose files, grouped by the folder they came from, in order of first appearance.
  struct Group {
    std::string parentName;
    std::vector<const Candidate*> files;
  };
  std::vector<Group> groups;
  std::map<std::string, std::size_t> groupOfParent;
  std::set<std::string> takenLocations;
  for (const Candidate& candidate : referenceCandidates) {
    if (const auto copied = copyLocation(candidate, copiedFolders, folderDestinations)) {
      plan.newPaths.insert_or_assign(candidate.showPath, join(plan.mediaFolder, *copied));
      continue;
    }
    if (candidate.entry.isFolder()) continue;
    if (!takenLocations.insert(candidate.location).second) continue;
    const std::string parent = parentPath(candidate.location);
    const auto [known, isNew] = groupOfParent.emplace(parent, groups.size());
    if (isNew) groups.push_back({candidate.parentName, {}});
    groups[known->second].files.push_back(&candidate);
  }

  std::map<std::string, std::string> looseDestinations;  // by location
  for (const Group& group : groups) {
    const std::string name =
        group.parentName.empty() || group.parentName == "/" ? "Files" : group.parentName;
    std::vector<std::string> names;
    for (const Candidate* file : group.files) names.push_back(file->name);
    const auto [slot, isNew] = slots.claimShared(name, names);
    if (isNew) plan.items.push_back(Item::folder(slot));
    for (const Candidate* file : group.files) {
      std::string destinationInSlot = join(slot, file->name);
      looseDestinations[file->location] = destinationInSlot;
      plan.items.push_back(Item::file(file->source, destinationInSlot, file->entry.bytes()));
    }
  }

  // Every reference of a loose file, duplicates included, names its one copy.
  for (const Candidate& candidate : referenceCandidates) {
    if (plan.newPaths.contains(candidate.showPath)) continue;
    const auto copied = looseDestinations.find(candidate.location);
    if (copied != looseDestinations.end())
      plan.newPaths.emplace(candidate.showPath, join(plan.mediaFolder, copied->second));
  }

  if (replayCandidate) {
    if (const auto copied = copyLocation(*replayCandidate, copiedFolders, folderDestinations)) {
      plan.replayFolderPath = parentPath(join(plan.mediaFolder, *copied));
      plan.replayInputID = replay->inputID;
    }
  }
  return plan;
}

Show ShowCollectPlan::apply(const Show& show) const {
  Show result = ShowFileReferences::rewriting(
      show, [this](const ShowFileReference& reference) -> std::optional<std::string> {
        const auto& role = reference.role.value;
        if (std::holds_alternative<Role::BuiltInOverlay>(role) ||
            std::holds_alternative<Role::ReplayClips>(role) ||
            std::holds_alternative<Role::OutputFolder>(role))
          return std::nullopt;
        const auto copied = newPaths.find(reference.path);
        if (copied == newPaths.end()) return std::nullopt;
        return copied->second;
      });
  if (replayInputID && replayFolderPath) {
    const auto input =
        std::find_if(result.inputs.begin(), result.inputs.end(),
                     [this](const ShowInput& candidate) { return candidate.id == *replayInputID; });
    if (input != result.inputs.end() && input->source.as<ReplayInputSettings>() != nullptr)
      input->source = ReplayInputSettings{*replayFolderPath};
  }
  return result;
}

std::vector<std::string> ShowCollectPlan::changedInputNames(const Show& show) const {
  const Show applied = apply(show);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < show.inputs.size() && i < applied.inputs.size(); ++i)
    if (!(show.inputs[i].source == applied.inputs[i].source)) names.push_back(show.inputs[i].name);
  return names;
}

}  // namespace vorlantic

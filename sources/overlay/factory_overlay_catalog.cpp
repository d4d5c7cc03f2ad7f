#include "sources/overlay/factory_overlay_catalog.h"

#include <algorithm>
#include <system_error>

#include "model/file/show_file_codec.h"
#include "model/text/text_comparison.h"
#include "platform/file_io.h"
#include "sources/overlay/local_html_overlay_package.h"

namespace vorlantic {
namespace fs = std::filesystem;

namespace {

using Category = FactoryOverlayCategory;

constexpr Category listedCategories[] = {
    Category::lowerThirds,   Category::logosAndBadges,      Category::textAndQuotes,
    Category::dataAndTables, Category::titlesAndFullScreen, Category::scrollersAndCredits,
    Category::other,
};

Category categoryTitled(std::string_view name) {
  for (const Category category : listedCategories)
    if (category != Category::other && title(category) == name) return category;
  return Category::other;
}

std::optional<FactoryOverlayPreview> preview(const fs::path& folder) {
  try {
    const auto bytes = readWholeFile(folder / FactoryOverlayCatalog::previewFileName,
                                     "factory-overlays", "overlay preview", 1 << 20);
    if (!bytes) return std::nullopt;
    auto read = decodeJson<FactoryOverlayPreview>(std::string_view(*bytes));
    if (read.schemaVersion != 1) return std::nullopt;
    return read;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void sortByID(std::vector<FactoryOverlay>& overlays) {
  std::stable_sort(overlays.begin(), overlays.end(),
                   [](const FactoryOverlay& a, const FactoryOverlay& b) {
                     return localizedCaseInsensitiveCompare(a.id, b.id) < 0;
                   });
}

// White space as the search box splits it: ASCII white space and the Unicode spaces
// that UTF-8 writes in two or three bytes.
std::vector<std::string_view> terms(std::string_view text) {
  std::vector<std::string_view> found;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end, std::size_t next) {
    if (end > start) found.push_back(text.substr(start, end - start));
    start = next;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t width = 0;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) width = 1;
    if (c == 0xC2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) == 0xA0 ||
         static_cast<unsigned char>(text[i + 1]) == 0x85))
      width = 2;
    if (c == 0xE2 && i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if ((b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
          (b1 == 0x81 && b2 == 0x9F))
        width = 3;
    }
    if (c == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) == 0x80)
      width = 3;
    if (width > 0) {
      cut(i, i + width);
      i += width;
    } else {
      ++i;
    }
  }
  cut(text.size(), text.size());
  return found;
}

bool matches(const FactoryOverlay& overlay, const std::vector<std::string_view>& words) {
  for (const std::string_view word : words) {
    if (!localizedStandardContains(overlay.id, word) &&
        !localizedStandardContains(title(overlay.category), word) &&
        !localizedStandardContains(overlay.summary, word))
      return false;
  }
  return true;
}

}  // namespace

std::string_view title(FactoryOverlayCategory category) {
  switch (category) {
    case Category::lowerThirds:
      return "Lower thirds";
    case Category::logosAndBadges:
      return "Logos and badges";
    case Category::textAndQuotes:
      return "Text and quotes";
    case Category::dataAndTables:
      return "Data and tables";
    case Category::titlesAndFullScreen:
      return "Titles and full screen";
    case Category::scrollersAndCredits:
      return "Scrollers and credits";
    case Category::other:
      return "Other";
    case Category::yourOwn:
      return "Your own";
  }
  return "Other";
}

FactoryOverlayPreview Coding<FactoryOverlayPreview>::decode(const Decoder& d) {
  const auto c = d.keyed();
  FactoryOverlayPreview read;
  read.schemaVersion = c.require<std::int64_t>("schemaVersion");
  read.categoryName = c.read<std::string>("category", "");
  read.summary = c.read<std::string>("summary", "");
  read.values = c.read<std::map<std::string, OverlayParameterValue>>("values", {});
  return read;
}

void Coding<FactoryOverlayPreview>::encode(Encoder& e, const FactoryOverlayPreview& preview) {
  auto c = e.keyed();
  c.put("schemaVersion", preview.schemaVersion);
  c.put("category", preview.categoryName);
  c.put("summary", preview.summary);
  c.put("values", preview.values);
}

std::optional<fs::path> FactoryOverlayCatalog::directoryURL() {
  return directoryURL(ShowFileCodec::defaultFactoryOverlaysFolder());
}

std::optional<fs::path> FactoryOverlayCatalog::directoryURL(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return folder;
  return std::nullopt;
}

std::optional<fs::path> FactoryOverlayCatalog::thumbnailURL(const fs::path& inPackageAt) {
  const fs::path thumbnail = inPackageAt / thumbnailFileName;
  std::error_code error;
  if (fs::exists(thumbnail, error)) return thumbnail;
  return std::nullopt;
}

std::vector<FactoryOverlay> FactoryOverlayCatalog::overlays(const fs::path& inDirectory) {
  std::vector<FactoryOverlay> listed;
  std::error_code error;
  fs::directory_iterator iterator(inDirectory, error);
  if (error) return listed;
  // The listing in byte order, so that ids the sort finds equal keep one order.
  std::vector<fs::directory_entry> entries;
  for (; !error && iterator != fs::directory_iterator(); iterator.increment(error))
    entries.push_back(*iterator);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    std::error_code kindError;
    if (!entry.is_directory(kindError)) continue;
    try {
      LocalHTMLOverlayPackage::load(entry.path().string());
    } catch (const Error&) {
      continue;
    }
    FactoryOverlay overlay;
    overlay.id = name;
    overlay.directoryURL = entry.path();
    if (const auto read = preview(entry.path())) {
      overlay.category = categoryTitled(read->categoryName);
      overlay.summary = read->summary;
    }
    overlay.thumbnailURL = thumbnailURL(entry.path());
    listed.push_back(std::move(overlay));
  }
  sortByID(listed);
  return listed;
}

std::vector<FactoryOverlaySection> FactoryOverlayCatalog::sections(
    const std::vector<FactoryOverlay>& of, std::string_view matching) {
  const std::vector<std::string_view> words = terms(matching);
  std::vector<FactoryOverlay> found;
  for (const FactoryOverlay& overlay : of)
    if (matches(overlay, words)) found.push_back(overlay);
  std::vector<FactoryOverlaySection> result;
  for (const Category category : listedCategories) {
    FactoryOverlaySection section{category, {}};
    for (const FactoryOverlay& overlay : found)
      if (overlay.category == category) section.overlays.push_back(overlay);
    if (section.overlays.empty()) continue;
    sortByID(section.overlays);
    result.push_back(std::move(section));
  }
  return result;
}

}  // namespace vorlantic

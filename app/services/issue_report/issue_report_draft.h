#pragma once

// What an issue report may include, its fixed limits, the draft the issue report window
// edits and the first problem that stops it, and the rule for the reply address.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlantic {

enum class IssueReportItem { journal, log, crashes, summary };

const char* toString(IssueReportItem item);
std::optional<IssueReportItem> issueReportItemFromString(std::string_view text);

namespace IssueReportItems {
// Every item, in their fixed order.
inline constexpr std::array<IssueReportItem, 4> allCases = {
    IssueReportItem::journal, IssueReportItem::log, IssueReportItem::crashes,
    IssueReportItem::summary};
}  // namespace IssueReportItems

namespace IssueReportLimits {
// Lower case; a screenshot's lower-cased extension must be one of them.
inline constexpr std::array<std::string_view, 4> screenshotExtensions = {"png", "jpg", "jpeg",
                                                                         "heic"};
inline constexpr std::size_t maximumScreenshots = 5;
inline constexpr std::int64_t maximumScreenshotBytes = 10'485'760;
inline constexpr std::int64_t maximumArchiveBytes = 52'428'800;
inline constexpr std::size_t maximumDescriptionCharacters = 20'000;
}  // namespace IssueReportLimits

struct IssueReportDraft {
  enum class Problem { missingDescription, descriptionTooLong, invalidEmail, tooManyScreenshots };

  std::string description;
  std::string email;
  std::vector<std::filesystem::path> screenshots;
  std::set<IssueReportItem> included;

  // The first problem, or nothing when the draft may be gathered and sent.
  std::optional<Problem> problem() const;

  bool operator==(const IssueReportDraft&) const = default;
};

namespace IssueReportEmail {
// The address as it is sent (trimmed, lower-cased), or nothing when it is not acceptable.
std::optional<std::string> normalized(std::string_view typed);
}  // namespace IssueReportEmail

// Texts counted as a reader sees them: by grapheme cluster.
std::size_t characterCount(std::string_view utf8);
std::string_view firstCharacters(std::string_view utf8, std::size_t count);

}  // namespace vorlantic

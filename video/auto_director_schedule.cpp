#include "video/auto_director_schedule.h"

#include <optional>

namespace vorlantic {

namespace {

std::size_t startIndex(std::ptrdiff_t startingAt, std::size_t count) {
  return startingAt >= 0 && static_cast<std::size_t>(startingAt) < count
             ? static_cast<std::size_t>(startingAt)
             : 0;
}

// How many steps are walked before the first with a picture; none when no step has one.
std::optional<std::size_t> firstWithPicture(const std::vector<ShowAutoDirectorStep>& steps,
                                            std::size_t start,
                                            const std::unordered_set<Uuid>& sourcesWithPicture) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (sourcesWithPicture.contains(steps[(start + i) % steps.size()].inputID)) return i;
  return std::nullopt;
}

}  // namespace

std::vector<ShowAutoDirectorStep> AutoDirectorSchedule::skipped(
    std::ptrdiff_t startingAt, const std::unordered_set<Uuid>& sourcesWithPicture) const {
  if (steps.empty()) return {};
  const std::size_t start = startIndex(startingAt, steps.size());
  const std::size_t walked =
      firstWithPicture(steps, start, sourcesWithPicture).value_or(steps.size());
  std::vector<ShowAutoDirectorStep> result;
  result.reserve(walked);
  for (std::size_t i = 0; i < walked; ++i) result.push_back(steps[(start + i) % steps.size()]);
  return result;
}

AutoDirectorSchedule::Decision AutoDirectorSchedule::decision(
    std::ptrdiff_t startingAt, const std::unordered_set<Uuid>& sourcesWithPicture) const {
  if (steps.empty()) return {};
  const std::size_t start = startIndex(startingAt, steps.size());
  const auto walked = firstWithPicture(steps, start, sourcesWithPicture);
  if (!walked) return {};
  const std::size_t taken = (start + *walked) % steps.size();
  return {Decision::Take{steps[taken], (taken + 1) % steps.size()}};
}

}  // namespace vorlantic

#include "model/document/draft_commits.h"

#include <utility>

namespace vorlantic {

void DraftCommits::register_(const Uuid& draftID, Commit commit) {
  pending_.insert_or_assign(draftID, std::move(commit));
}

void DraftCommits::unregister(const Uuid& draftID) { pending_.erase(draftID); }

void DraftCommits::commitAll() {
  std::map<Uuid, Commit> taken = std::exchange(pending_, {});
  for (auto& [id, commit] : taken)
    if (commit) commit();
}

}  // namespace vorlantic

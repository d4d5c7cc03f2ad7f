#pragma once

#include <functional>
#include <map>

#include "platform/uuid.h"

namespace vorlantic {

// The pending edits of a window's fields, each under its field's draft id, so that the
// window's owner can write every open edit before it saves or closes. Main thread only.
class DraftCommits {
 public:
  using Commit = std::function<void()>;

  const std::map<Uuid, Commit>& pending() const { return pending_; }
  // Replaces an earlier commit of the same field.
  void register_(const Uuid& draftID, Commit commit);
  void unregister(const Uuid& draftID);
  // Runs each pending commit once; the registry is emptied first, so a commit that
  // registers again lands in the fresh registry.
  void commitAll();

 private:
  std::map<Uuid, Commit> pending_;
};

}  // namespace vorlantic

#pragma once

// Which non-composite inputs a set of inputs shown directly on Program puts there,
// following composite layers down (hidden layers included).

#include <map>
#include <set>
#include <vector>

#include "model/input/show_input.h"
#include "platform/uuid.h"

namespace vorlantic {

class ProgramSourceMembershipResolver {
 public:
  explicit ProgramSourceMembershipResolver(const std::vector<ShowInput>& inputs);

  std::set<Uuid> members(const std::set<Uuid>& for_) const;
  std::set<Uuid> members(const std::vector<Uuid>& for_) const;

 private:
  void expand(const Uuid& id, std::set<Uuid>& visiting, std::set<Uuid>& result) const;

  std::map<Uuid, ShowInput> inputs_;
};

}  // namespace vorlantic

#include "sources/framework/program_source_membership_resolver.h"

namespace vorlantic {

ProgramSourceMembershipResolver::ProgramSourceMembershipResolver(
    const std::vector<ShowInput>& inputs) {
  for (const ShowInput& input : inputs) inputs_.emplace(input.id, input);
}

std::set<Uuid> ProgramSourceMembershipResolver::members(const std::set<Uuid>& roots) const {
  std::set<Uuid> result;
  for (const Uuid& root : roots) {
    std::set<Uuid> visiting;
    expand(root, visiting, result);
  }
  return result;
}

std::set<Uuid> ProgramSourceMembershipResolver::members(const std::vector<Uuid>& roots) const {
  return members(std::set<Uuid>(roots.begin(), roots.end()));
}

void ProgramSourceMembershipResolver::expand(const Uuid& id, std::set<Uuid>& visiting,
                                             std::set<Uuid>& result) const {
  const auto found = inputs_.find(id);
  if (found == inputs_.end() || visiting.count(id) != 0) return;
  const auto* composite = found->second.source.as<CompositeInputSettings>();
  if (!composite) {
    result.insert(id);
    return;
  }
  // The visited set belongs to this path only: another path may still reach an input.
  visiting.insert(id);
  for (const CompositeLayer& layer : composite->layers) expand(layer.inputID, visiting, result);
  visiting.erase(id);
}

}  // namespace vorlantic

#include "sources/data/data_source_coordinator.h"

#include <set>

namespace vorlantic {

DataSourceCoordinator::DataSourceCoordinator(RuntimeFactory makeRuntime)
    : makeRuntime_(std::move(makeRuntime)) {
  if (!makeRuntime_)
    makeRuntime_ = [](const ShowDataSource& source) { return DataSourceRuntime::make(source); };
}

void DataSourceCoordinator::synchronize(const std::vector<ShowDataSource>& sources) {
  std::set<Uuid> ids;
  for (const auto& source : sources) ids.insert(source.id);
  bool changed = false;
  for (auto it = runtimes_.begin(); it != runtimes_.end();) {
    if (ids.count(it->first) != 0) {
      ++it;
      continue;
    }
    it->second->stop();
    it = runtimes_.erase(it);
    changed = true;
  }
  std::weak_ptr<DataSourceCoordinator> weak = weak_from_this();
  for (const auto& source : sources) {
    if (const auto found = runtimes_.find(source.id); found != runtimes_.end()) {
      found->second->update(source);
      continue;
    }
    std::shared_ptr<DataSourceRuntime> made = makeRuntime_(source);
    const Uuid id = source.id;
    // The coordinator is held weakly; without it, or its callback, nothing happens.
    made->contentDidChange = [weak, id] {
      if (const auto self = weak.lock(); self && self->contentDidChange) self->contentDidChange(id);
    };
    std::weak_ptr<DataSourceRuntime> weakRuntime = made;
    made->readDidFinish = [weak, weakRuntime](const std::optional<std::string>& error) {
      const auto self = weak.lock();
      const auto runtime = weakRuntime.lock();
      if (self && runtime && self->readDidFinish) self->readDidFinish(*runtime, error);
    };
    made->cursorDidMove = [weak, weakRuntime] {
      const auto self = weak.lock();
      const auto runtime = weakRuntime.lock();
      if (self && runtime && self->cursorDidMove) self->cursorDidMove(*runtime);
    };
    runtimes_.emplace(id, made);
    changed = true;
    made->start();
  }
  if (changed) objectWillChange_.send();
}

void DataSourceCoordinator::stop() {
  if (runtimes_.empty()) return;
  for (const auto& [id, runtime] : runtimes_) runtime->stop();
  runtimes_.clear();
  objectWillChange_.send();
}

std::shared_ptr<DataSourceRuntime> DataSourceCoordinator::runtime(const Uuid& for_) const {
  const auto found = runtimes_.find(for_);
  return found == runtimes_.end() ? nullptr : found->second;
}

std::optional<DataRow> DataSourceCoordinator::row(
    const Uuid& forSource, const OverlayParameterRowSelection& selection) const {
  const auto runtime = this->runtime(forSource);
  if (!runtime) return std::nullopt;
  if (std::holds_alternative<OverlayParameterRowSelection::FollowsCursor>(selection.value))
    return runtime->selectedRow();
  const std::int64_t index = std::get<OverlayParameterRowSelection::Row>(selection.value).index;
  const auto& rows = runtime->table().rows;
  if (index < 0 || index >= static_cast<std::int64_t>(rows.size())) return std::nullopt;
  return rows[static_cast<std::size_t>(index)];
}

}  // namespace vorlantic

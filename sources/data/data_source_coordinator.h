#pragma once

// One data source runtime per data source of the open show, matched by the source's id
// and kept in step with the show's list; the place where the rest of the application
// finds a source's runtime and the row an overlay parameter binding means. Main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "model/data/data_table.h"
#include "model/data/show_data_source.h"
#include "model/sources/overlay_parameter_binding.h"
#include "platform/observation.h"
#include "platform/uuid.h"
#include "sources/data/data_source_runtime.h"

namespace vorlantic {

class DataSourceCoordinator : public std::enable_shared_from_this<DataSourceCoordinator> {
 public:
  using RuntimeFactory = std::function<std::shared_ptr<DataSourceRuntime>(const ShowDataSource&)>;

  // The default factory reads through DataSourceRuntime::liveLoad.
  explicit DataSourceCoordinator(RuntimeFactory makeRuntime = {});

  void synchronize(const std::vector<ShowDataSource>& sources);
  void stop();
  std::shared_ptr<DataSourceRuntime> runtime(const Uuid& for_) const;
  std::optional<DataRow> row(const Uuid& forSource,
                             const OverlayParameterRowSelection& selection) const;

  const std::map<Uuid, std::shared_ptr<DataSourceRuntime>>& runtimes() const noexcept {
    return runtimes_;
  }
  // Told once per synchronize or stop that added or removed runtimes.
  const Subject<>& objectWillChange() const noexcept { return objectWillChange_; }

  // A runtime's table or the row under its cursor changed.
  std::function<void(const Uuid&)> contentDidChange;
  // Each runtime's finished reads, for the run log (set before synchronize).
  std::function<void(const DataSourceRuntime&, const std::optional<std::string>& error)>
      readDidFinish;
  std::function<void(const DataSourceRuntime&)> cursorDidMove;

 private:
  RuntimeFactory makeRuntime_;
  std::map<Uuid, std::shared_ptr<DataSourceRuntime>> runtimes_;
  Subject<> objectWillChange_;
};

}  // namespace vorlantic

#pragma once

// The operator's monitors without a window: the Program and Preview monitors and the
// multiview, each drawn on its own cadence into an offscreen drawable, their last
// pictures written into a folder once a second (each file replaced whole) and at the end.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/observation.h"
#include "platform/task_queue.h"
#include "video/monitor/monitor_drawable.h"
#include "video/monitor/monitor_layer_renderer.h"
#include "video/monitor/multiview_composer.h"

namespace vorlantic {

class ShowDocument;
class ShowEditorRuntime;

class HeadlessMonitors {
 public:
  using WritePicture = std::function<void(const PixelBuffer&, const std::filesystem::path&)>;

  static constexpr int monitorWidth = 960;
  static constexpr int monitorHeight = 540;
  static constexpr int multiviewWidth = 1920;
  static constexpr int multiviewHeight = 1080;

  // Main thread. Throws when the folder cannot be made.
  HeadlessMonitors(std::filesystem::path folder, std::shared_ptr<ShowDocument> document,
                   std::shared_ptr<ShowEditorRuntime> engine, WritePicture write);
  ~HeadlessMonitors();
  HeadlessMonitors(const HeadlessMonitors&) = delete;
  HeadlessMonitors& operator=(const HeadlessMonitors&) = delete;

  // Stops drawing and writes the last pictures once more.
  void stop();
  // Writes each monitor's last picture; a monitor that has shown none is left out.
  void writePictures();

 private:
  void update();

  std::filesystem::path folder_;
  std::shared_ptr<ShowDocument> document_;
  std::shared_ptr<ShowEditorRuntime> engine_;
  WritePicture write_;
  std::shared_ptr<OffscreenMonitorDrawable> programDrawable_;
  std::shared_ptr<OffscreenMonitorDrawable> previewDrawable_;
  std::shared_ptr<OffscreenMonitorDrawable> multiviewDrawable_;
  MonitorLayerView programView_;
  MonitorLayerView previewView_;
  std::shared_ptr<MonitorLayerView::Coordinator> program_;
  std::shared_ptr<MonitorLayerView::Coordinator> preview_;
  std::shared_ptr<MultiviewLayerRenderer> multiview_;
  std::vector<Subscription> subscriptions_;
  RepeatingTimer writing_;
  bool stopped_ = false;
};

}  // namespace vorlantic

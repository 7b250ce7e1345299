#include "window/walk_runner.h"

namespace pellinor {

WalkRunner::WalkRunner(WalkWindow* window, Target target, Arcs root, Snmpv3Module* v3,
                       std::shared_ptr<const MibIndex> names)
    : QObject(window), window_(window), engine_(std::move(target), std::move(root), v3, std::move(names)) {
  endpoint_ = std::make_unique<UdpEndpoint>();
  driver_ = std::make_unique<EngineDriver<WalkProgress>>(
      engine_, endpoint_.get(), [this](WalkProgress&& progress) { show(std::move(progress)); });
  connect(window_, &WalkWindow::stopRequested, this, &WalkRunner::window_StopRequested);
}

void WalkRunner::show(WalkProgress&& progress) {
  // The driver has already sent the next request: the agent builds its answer while these rows
  // are stored.
  if (!progress.rows.empty()) window_->addBindings(std::move(progress.rows));
  if (!progress.end) return window_->setProgress(progress.requestsSent, QString::fromStdString(progress.note));
  window_->setProgress(progress.requestsSent, QString());
  window_->finish(*progress.end, QString::fromStdString(progress.note));
}

void WalkRunner::passphrasesForgotten() { driver_->apply(engine_.passphrasesForgotten()); }

void WalkRunner::window_StopRequested() {
  engine_.stop();
  driver_->stop();
}

}  // namespace pellinor

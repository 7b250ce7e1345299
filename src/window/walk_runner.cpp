#include "window/walk_runner.h"

namespace pellinor {

WalkRunner::WalkRunner(QObject* owner, Target target, Arcs root, Snmpv3Module* v3,
                       std::shared_ptr<const MibIndex> names, Show show)
    : QObject(owner), show_(std::move(show)), engine_(std::move(target), std::move(root), v3, std::move(names)) {
  endpoint_ = std::make_unique<UdpEndpoint>();
  // The driver has already sent the next request when it hands over what came: the agent builds
  // its answer while these rows are taken in.
  driver_ = std::make_unique<EngineDriver<WalkProgress>>(engine_, endpoint_.get(),
                                                         [this](WalkProgress&& progress) { show_(std::move(progress)); });
}

void WalkRunner::passphrasesForgotten() { driver_->apply(engine_.passphrasesForgotten()); }

void WalkRunner::stop() {
  engine_.stop();
  driver_->stop();
}

}  // namespace pellinor

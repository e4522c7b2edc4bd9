#include "support/sim_fixture.h"

#include <lumenvista/hdcam.h>

#include "bridge/bridge_control.h"
#include "bridge/transport.h"
#include "capture/capture.h"

namespace lv::testing {

void ResetLibraryAndWorld(const sim::SimConfig& config, const sim::WorldOptions& options) {
  HdExitDevice();
  capture::CaptureStop();
  if (bridge::State().transport || bridge::State().kind != bridge::TransportKind::kNone) {
    bridge::BridgeClose();
  }
  bridge::State().open = 0;
  bridge::State().i2cFlags = 0;
  sim::ResetWorld(config, options);
}

}  // namespace lv::testing

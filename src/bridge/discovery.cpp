// Control-channel discovery. No transport is known yet, so every
// discovery finds nothing and the bridge stays closed.
#include "bridge/transport.h"

namespace lv::bridge {

std::unique_ptr<Transport> DiscoverHidReports() { return nullptr; }
std::unique_ptr<Transport> DiscoverExtensionUnit() { return nullptr; }
std::unique_ptr<Transport> DiscoverCaptureKsProperty() { return nullptr; }
std::unique_ptr<Transport> DiscoverReceiverKsProperty() { return nullptr; }

}  // namespace lv::bridge

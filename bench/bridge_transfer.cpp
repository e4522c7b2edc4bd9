// One sensor register write and read as the camera model makes them (mode
// switch, locked I2C transfer, status check where the channel has one),
// over each control channel of the simulated bridge, event log off.
#include <benchmark/benchmark.h>

#include "api/library.h"
#include "bridge/bridge_control.h"
#include "bridge/transport.h"
#include "sim/bridge_world.h"
#include "sim/world.h"

namespace {

// The library object whose bridge control the benchmarks drive.
lv::bridge::BridgeControl& Bridge() {
  return lv::Library::Instance()->Bridge();
}

void OpenChannel(const char* channel) {
  lv::sim::SimConfig config;
  config.channel = channel;
  lv::sim::WorldOptions options;
  options.eventLog = false;
  lv::sim::ResetWorld(config, options);
  lv::sim::ConfigureBridgeWorld(lv::sim::BridgeOptionsForChannel(channel));
  if (std::string(channel) == "xu" || std::string(channel) == "ks") {
    // A capture-filter stand-in when no video device is listed yet.
    if (lv::sim::Devices().InCategory(lv::platform::kCategoryVideoInputDevice).empty()) {
      lv::system::Device d;
      d.category = lv::platform::kCategoryVideoInputDevice;
      d.friendlyName = u"Lumenvista HD";
      d.devicePath = u"\\\\?\\usb#vid_eb1a&pid_7585&mi_00#bench";
      d.bindFilter = [](lv::platform::IBaseFilter** filter) {
        *filter =
            lv::sim::MakeControlFilter(u"Lumenvista HD", &lv::sim::CaptureFilterControl).Detach();
        return lv::platform::S_OK;
      };
      lv::sim::Devices().Add(d);
    }
  }
  (void)Bridge().Open();
}

void BM_SensorWriteRegister(benchmark::State& state, const char* channel) {
  OpenChannel(channel);
  if (Bridge().State().open != 1) state.SkipWithError("no channel");
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Bridge().SensorWriteRegister(0x43, value++ & 15));
  }
}

void BM_SensorReadRegister(benchmark::State& state, const char* channel) {
  OpenChannel(channel);
  if (Bridge().State().open != 1) state.SkipWithError("no channel");
  uint8_t value = 0;
  for (auto _ : state) {
    Bridge().SensorReadRegister(0x43, &value);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK_CAPTURE(BM_SensorWriteRegister, hid, "hid");
BENCHMARK_CAPTURE(BM_SensorWriteRegister, xu, "xu");
BENCHMARK_CAPTURE(BM_SensorWriteRegister, ks, "ks");
BENCHMARK_CAPTURE(BM_SensorWriteRegister, receiver, "receiver");
BENCHMARK_CAPTURE(BM_SensorReadRegister, hid, "hid");
BENCHMARK_CAPTURE(BM_SensorReadRegister, xu, "xu");
BENCHMARK_CAPTURE(BM_SensorReadRegister, ks, "ks");
BENCHMARK_CAPTURE(BM_SensorReadRegister, receiver, "receiver");

}  // namespace

// Making sure the extension-control component is registered before the
// extension-unit channel is looked for: the installation record, the
// system and elevation tests, self-registration and the elevated installer.
#include <gtest/gtest.h>

#include "bridge/bridge_test_support.h"
#include "bridge/extension_install.h"

namespace lv::test {
namespace {

using bridge::TransportKind;
using sim::BridgeWorldOptions;
using Lines = std::vector<std::string>;

platform::Elevation Elevated(uint32_t type, uint32_t flag, bool queriesWork = true) {
  platform::Elevation e;
  e.tokenOpened = queriesWork;
  e.typeRead = queriesWork;
  e.flagRead = queriesWork;
  e.type = type;
  e.flag = flag;
  return e;
}

platform::OsVersion OlderSystem() {
  platform::OsVersion v;
  v.queried = true;
  v.platformId = 2;
  v.major = 5;
  return v;
}

class InstallationTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    directory_ = sim::System().LibraryDirectory();
    ASSERT_FALSE(directory_.empty());
  }
  // The extension unit is the only channel; the component is not yet
  // registered unless `registered`.
  static void Configure(uint32_t version, bool registered = false) {
    BridgeWorldOptions o = sim::BridgeOptionsForChannel("xu");
    o.installedVersion = version;
    o.componentRegistered = registered;
    sim::ConfigureBridgeWorld(o);
    sim::Log().Clear();
  }
  static Lines Actions() { return Events({"library.", "shell.", "sleep", "installer."}); }
  std::string Beside(const char* file) const { return directory_ + "/" + file; }

  std::string directory_;
};

// Catches an installation attempted although a current component is
// installed: nothing is loaded or started, and both values were read.
TEST_F(InstallationTest, CurrentRecordWithExistingFileDoesNothing) {
  Configure(0x1000, true);
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Kind(), TransportKind::kExtensionUnit);
  EXPECT_TRUE(Actions().empty()) << Actions().front();
  EXPECT_EQ(Events({"registry."}),
            (Lines{"registry.read Software\\Empia\\UVC Extension Control\\Version Number",
                   "registry.read Software\\Empia\\UVC Extension Control\\FileName Path"}));
}

// Catches an old version, a missing record or a record whose file is gone
// counted as installed: a non-elevated process starts the installer
// hidden with "runas" and waits 1500 ms, and the unit is then found.
TEST_F(InstallationTest, OutdatedOrMissingComponentStartsTheInstaller) {
  for (int variant = 0; variant < 3; ++variant) {
    Configure(0x0FFF);
    if (variant == 1) sim::System().RemoveRegistryKey(bridge::kExtensionControlKey);
    if (variant == 2) {
      sim::System().SetRegistryNumber(bridge::kExtensionControlKey, "Version Number", 0x2000);
      sim::System().SetRegistryString(bridge::kExtensionControlKey, "FileName Path",
                                      "/nowhere/emxunit.dll");
    }
    EXPECT_EQ(Bridge().Open(), 1) << variant;
    EXPECT_EQ(Kind(), TransportKind::kExtensionUnit) << variant;
    const std::string installer = Beside("Install_UvcCtrl.exe");
    EXPECT_EQ(Actions(), (Lines{"shell.start runas " + installer + " hidden",
                                "installer.run " + installer, "sleep 1500"}))
        << variant;
  }
}

// Catches the elevation test: full elevation or the elevation flag lets
// the process register the component itself (300 ms wait); a limited
// token, or token queries that fail, go to the installer.
TEST_F(InstallationTest, ElevationDecidesBetweenRegisteringAndTheInstaller) {
  struct Case {
    platform::Elevation elevation;
    bool registersItself;
  };
  const std::string component = Beside("emxunit.dll");
  for (const Case& c : {Case{Elevated(2, 0), true}, Case{Elevated(1, 1), true},
                        Case{Elevated(3, 0), false}, Case{Elevated(2, 1, false), false}}) {
    Configure(0x0FFF);
    sim::System().SetElevation(c.elevation);
    EXPECT_EQ(Bridge().Open(), 1);
    EXPECT_EQ(Kind(), TransportKind::kExtensionUnit);
    if (c.registersItself) {
      EXPECT_EQ(Actions(), (Lines{"library.load " + component,
                                  "library.call " + component + " DllRegisterServer",
                                  "library.free " + component, "sleep 300"}));
    } else {
      EXPECT_EQ(Actions().front(),
                "shell.start runas " + Beside("Install_UvcCtrl.exe") + " hidden");
    }
  }
}

// Catches the record being consulted on an older system: the component is
// registered on every open that reaches the extension-unit attempt.
TEST_F(InstallationTest, OlderSystemRegistersOnEveryOpen) {
  Configure(0x1000, true);
  sim::System().SetOsVersion(OlderSystem());
  const std::string component = Beside("emxunit.dll");
  for (int open = 0; open < 2; ++open) {
    sim::Log().Clear();
    EXPECT_EQ(Bridge().Open(), 1);
    EXPECT_EQ(Actions(), (Lines{"library.load " + component,
                                "library.call " + component + " DllRegisterServer",
                                "library.free " + component, "sleep 300"}));
    EXPECT_TRUE(Events({"registry."}).empty());
  }
  // An open that stops at the HID channel never gets there.
  BridgeWorldOptions o = sim::BridgeOptionsForChannel("hid");
  sim::ConfigureBridgeWorld(o);
  sim::Log().Clear();
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_TRUE(Actions().empty());
}

// Catches a start or a wait without an installer, and a refused start
// waited for: the extension unit is then missing and discovery moves on.
TEST_F(InstallationTest, NoInstallerOrARefusedStartNeitherStartsNorWaits) {
  BridgeWorldOptions o = sim::BridgeOptionsForChannel("xu");
  o.installedVersion = 0x0FFF;
  o.componentRegistered = false;
  o.installerFile = false;
  o.captureKs = true;
  sim::ConfigureBridgeWorld(o);
  sim::Log().Clear();
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Kind(), TransportKind::kCaptureKsProperty);
  EXPECT_TRUE(Actions().empty()) << Actions().front();

  o.installerFile = true;
  o.installerAccepted = false;
  sim::ConfigureBridgeWorld(o);
  sim::Log().Clear();
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Kind(), TransportKind::kCaptureKsProperty);
  EXPECT_EQ(Actions(), Lines{"shell.start runas " + Beside("Install_UvcCtrl.exe") + " hidden"});
}

// Catches the files being looked for in the current directory: an
// installer or component placed only there is neither started nor loaded.
TEST_F(InstallationTest, FilesInTheCurrentDirectoryAreNotUsed) {
  BridgeWorldOptions o = sim::BridgeOptionsForChannel("xu");
  o.installedVersion = 0x0FFF;
  o.componentRegistered = false;
  o.componentFile = false;
  o.installerFile = false;
  sim::ConfigureBridgeWorld(o);
  const std::string cwd = "/planted";
  sim::System().SetCurrentDirectory(cwd);
  sim::PlaceBridgeMakerFiles(cwd, true, true);
  sim::Log().Clear();
  EXPECT_EQ(Bridge().Open(), 0);
  EXPECT_TRUE(Actions().empty()) << Actions().front();

  sim::System().SetElevation(Elevated(2, 1));
  sim::Log().Clear();
  EXPECT_EQ(Bridge().Open(), 0);
  EXPECT_EQ(Actions(), Lines{"library.load " + Beside("emxunit.dll")});
  EXPECT_FALSE(sim::ExtensionComponentRegistered());
}

// Catches an installation that finds the component missing, or fails a
// step, without a word: discovery goes on to the next channel all the
// same, and only the debug output says why the extension unit was not
// there.
TEST_F(InstallationTest, WhatIsMissingAndStepsThatFailGoToTheDebugOutput) {
  struct Case {
    const char* what;
    void (*change)(BridgeWorldOptions& o);
    platform::Elevation elevation;
    Lines debug;  // after "debug lumenvista-hd: extension control"
  };
  const std::string key = "the registry value Software\\Empia\\UVC Extension Control\\";
  const std::string installer = Beside("Install_UvcCtrl.exe");
  const std::string component = Beside("emxunit.dll");
  const Case cases[] = {
      {"outdated",
       [](BridgeWorldOptions&) {},
       Elevated(3, 0),
       {": the component installed is version 0x0fff, not 0x1000 or later; installing it"}},
      {"no record",
       [](BridgeWorldOptions& o) { o.installRecord = false; },
       Elevated(3, 0),
       {": " + key + "Version Number is missing; installing it"}},
      {"no installer",
       [](BridgeWorldOptions& o) { o.installerFile = false; },
       Elevated(3, 0),
       {": the component installed is version 0x0fff, not 0x1000 or later; installing it",
        " not installed: " + installer + " is not beside the library"}},
      {"installer refused",
       [](BridgeWorldOptions& o) { o.installerAccepted = false; },
       Elevated(3, 0),
       {": the component installed is version 0x0fff, not 0x1000 or later; installing it",
        " not installed: the installer " + installer + " could not be started"}},
      {"elevation unknown",
       [](BridgeWorldOptions&) {},
       Elevated(2, 1, false),
       {": the component installed is version 0x0fff, not 0x1000 or later; installing it",
        ": the process's elevation could not be read"}},
      {"no component",
       [](BridgeWorldOptions& o) { o.componentFile = false; },
       Elevated(2, 0),
       {": " + component + ", which the registry names, does not exist; installing it",
        " not installed: " + component + " cannot be loaded"}},
  };
  for (const Case& c : cases) {
    BridgeWorldOptions o = sim::BridgeOptionsForChannel("xu");
    o.installedVersion = 0x0FFF;
    o.componentRegistered = false;
    o.captureKs = true;
    c.change(o);
    sim::ConfigureBridgeWorld(o);
    sim::System().SetElevation(c.elevation);
    sim::Log().Clear();
    EXPECT_EQ(Bridge().Open(), 1) << c.what;
    Lines expected;
    for (const std::string& line : c.debug) {
      expected.push_back("debug lumenvista-hd: extension control" + line);
    }
    EXPECT_EQ(Events({"debug lumenvista-hd: extension"}), expected) << c.what;
  }
  // A current component is not mentioned.
  Configure(0x1000, true);
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Events({"debug lumenvista-hd"}), Lines{});
}

}  // namespace
}  // namespace lv::test

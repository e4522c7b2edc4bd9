// The camera's vendor extension unit and the bridge maker's component
// that serves it: the capture filter's node topology, the extension-unit
// node, the control object, emxunit.dll and the installer.
//
// Opening the node instance of the unit binds the component to the camera;
// a control object created while a node instance is open reaches the
// bridge, one created otherwise probes 0. The control object's sets and
// gets are the bridge's extension-unit commands (xu_commands.h), which
// also write the xu.set and xu.get event lines and take the xu.set and
// xu.get faults.
//
// Event lines written here (bytes in hex; recorded when the call returns):
//   xu.probe <result>
//   xu.close
//   xu.node <index> ok|failed                        a node instance asked for
//   component.register                               the component's classes registered
//   installer.run <path>                             the installer registered the component
#include "platform/ks.h"
#include "platform/platform.h"
#include "sim/bridge_internal.h"
#include "sim/devices/event_log.h"
#include "sim/devices/xu_commands.h"
#include "sim/world.h"
#include "system/com_object.h"

namespace lv::sim {
namespace bridge_internal {
namespace {

constexpr Guid kNodeCameraTerminal =
    platform::MakeGuid(0xDFF229E1, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
constexpr Guid kNodeProcessing =
    platform::MakeGuid(0xDFF229E5, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
constexpr Guid kNodeSelector =
    platform::MakeGuid(0xDFF229E3, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
constexpr Guid kNodeStreaming =
    platform::MakeGuid(0xDFF229E4, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
// The one node index that the extensionUnit option turns into the vendor unit; without the option
// it reports kNodeSelector.
constexpr uint32_t kUnitNode = 2;
// Where the installed version and component path are recorded. InstallComponent removes the key
// before deciding whether to write it again.
constexpr char kRecordKey[] = "Software\\Empia\\UVC Extension Control";

// The node interface the component adds to the unit's node; it has no
// method anybody calls here.
class IExtensionUnitNode : public platform::IUnknown {
 public:
  static constexpr Guid kIid = platform::kIidExtensionUnitNode;
};

// An open instance of the unit's node. Its lifetime is what matters: while it exists it is counted
// in openExtensionNodes, which CreateControl consults to decide whether a new control is bound.
class ExtensionUnitNode final : public ComObject<IExtensionUnitNode> {
 public:
  explicit ExtensionUnitNode(uint64_t generation) : generation_(generation) {}
  ~ExtensionUnitNode() override {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    // The count belongs to the generation the node was opened in. A node released after the
    // generation has changed must not lower the count of nodes opened since.
    if (w.generation == generation_ && w.openExtensionNodes > 0) --w.openExtensionNodes;
  }

 private:
  uint64_t generation_;
};

// The unit is tested before the last node, so in a topology of three nodes node 2 is the unit and
// there is no streaming node. With five nodes, 3 is a processing node and 4 the streaming one.
// Callers check the range and hold the world's lock.
Guid NodeType(const BridgeWorldOptions& o, uint32_t node) {
  if (node == 0) return kNodeCameraTerminal;
  if (node == 1) return kNodeProcessing;
  if (node == kUnitNode) return o.extensionUnit ? platform::kNodeTypeDeviceSpecific : kNodeSelector;
  if (node + 1 == o.topologyNodes) return kNodeStreaming;
  return kNodeProcessing;
}

// A view of the node list tied to one generation of the world. Once the generation changes, counts
// and types fail with E_FAIL and node instances with E_NOINTERFACE, rather than describing a
// different camera.
class Topology final : public ComObject<platform::IKsTopologyInfo> {
 public:
  explicit Topology(uint64_t generation) : generation_(generation) {}

  HRESULT GetNumNodes(uint32_t* count) override {
    if (count == nullptr) return platform::E_POINTER;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    if (w.generation != generation_) return platform::E_FAIL;
    *count = w.options.topologyNodes;
    return platform::S_OK;
  }

  HRESULT GetNodeType(uint32_t node, Guid* type) override {
    if (type == nullptr) return platform::E_POINTER;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    if (w.generation != generation_) return platform::E_FAIL;
    if (node >= w.options.topologyNodes) return platform::E_INVALIDARG;
    *type = NodeType(w.options, node);
    return platform::S_OK;
  }

  HRESULT CreateNodeInstance(uint32_t node, const Guid& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    *object = nullptr;
    World& w = TheWorld();
    // The node interface exists only once the component is registered.
    const bool component = ExtensionComponentRegistered();
    uint64_t generation = 0;
    {
      std::lock_guard lock(w.mutex);
      const bool unit = w.generation == generation_ && node < w.options.topologyNodes &&
                        NodeType(w.options, node) == platform::kNodeTypeDeviceSpecific;
      // A stale topology, an index out of range, a node that is not the unit, a missing component
      // and a wrong interface id all look the same to the caller: E_NOINTERFACE and a null object.
      if (!unit || !component || iid != platform::kIidExtensionUnitNode) {
        Record("xu.node " + std::to_string(node) + " failed");
        return platform::E_NOINTERFACE;
      }
      // Raised under the same lock as the check, so the generation cannot change in between. The
      // constructor does not count; the destructor takes this one back.
      ++w.openExtensionNodes;
      generation = w.generation;
    }
    Record("xu.node " + std::to_string(node) + " ok");
    // Made outside the locked scope, because the node's destructor takes that lock itself.
    auto instance = Make<ExtensionUnitNode>(generation);
    return instance->QueryInterface(iid, object);
  }

 private:
  uint64_t generation_;
};

// Whether a control reaches the bridge is fixed when it is created: opening a node later does not
// bind it, and releasing the node later does not unbind it. Each control has its own command
// state, so a request begun on one cannot be continued on another, while the chip behind them is
// shared.
class ExtensionControl final : public ComObject<platform::IExtensionControl> {
 public:
  ExtensionControl(bool bound, uint64_t generation)
      : bound_(bound), generation_(generation), commands_(&TheWorld().chip) {}

  HRESULT Reserved1() override { return platform::E_NOTIMPL; }
  HRESULT Reserved2() override { return platform::E_NOTIMPL; }
  HRESULT Reserved3() override { return platform::E_NOTIMPL; }
  HRESULT Reserved4() override { return platform::E_NOTIMPL; }
  HRESULT Reserved5() override { return platform::E_NOTIMPL; }
  HRESULT Reserved6() override { return platform::E_NOTIMPL; }
  HRESULT Reserved7() override { return platform::E_NOTIMPL; }

  HRESULT SetControl(uint32_t selector, uint32_t length, uint8_t* buffer) override {
    // A null buffer is accepted only for zero bytes. This refusal comes before the command layer,
    // so it leaves no event line and uses up no fault.
    if (buffer == nullptr && length != 0) return platform::E_POINTER;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    // A control that is not live still passes the call on, as unreachable, so that the failure is
    // recorded. The lock covers the liveness test and the command together.
    return commands_.Set(selector, length, buffer, Live(w)) ? platform::S_OK : platform::E_FAIL;
  }

  HRESULT GetControl(uint32_t selector, uint32_t length, uint8_t* buffer) override {
    if (buffer == nullptr && length != 0) return platform::E_POINTER;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    return commands_.Get(selector, length, buffer, Live(w)) ? platform::S_OK : platform::E_FAIL;
  }

  // The outcome is in the result, not in the return code: an unbound or closed control also
  // returns S_OK, with 0.
  HRESULT Probe(int32_t* result) override {
    if (result == nullptr) return platform::E_POINTER;
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    *result = Live(w) && w.options.extensionProbe ? 1 : 0;
    Record("xu.probe " + std::to_string(*result));
    return platform::S_OK;
  }

  void Close() override {
    // Nothing sets this back. Later sets and gets fail, and probes give 0.
    closed_ = true;
    Record("xu.close");
  }

 private:
  // Worked out anew for each call, with the world's lock held by the caller, so a changed
  // generation or a camera without its unit takes effect on controls that already exist.
  bool Live(const World& w) const {
    return bound_ && !closed_ && w.generation == generation_ && w.options.extensionUnit;
  }

  bool bound_;
  uint64_t generation_;
  bool closed_ = false;
  XuCommands commands_;
};

// The factory registered for the control's class. Any node open in the world binds the new
// control, whoever opened it. With none open creation still goes ahead; the control is merely
// unbound.
HRESULT CreateControl(const Guid& iid, void** object) {
  World& w = TheWorld();
  bool bound = false;
  uint64_t generation = 0;
  {
    std::lock_guard lock(w.mutex);
    bound = w.openExtensionNodes > 0;
    generation = w.generation;
  }
  auto control = Make<ExtensionControl>(bound, generation);
  return control->QueryInterface(iid, object);
}

std::string Join(const std::string& directory, const char* file) {
  return directory + "/" + file;
}

void WriteRecord(const std::string& componentPath, uint32_t version) {
  System().SetRegistryNumber(kRecordKey, "Version Number", version);
  System().SetRegistryString(kRecordKey, "FileName Path", componentPath);
}

}  // namespace

// Shared by the library's DllRegisterServer and the installer, the two ways of registering that
// leave a component.register line.
void RegisterComponentClasses() {
  Com().RegisterClass(platform::kClsidExtensionControl, &CreateControl,
                      platform::kContextInprocServer);
  Record("component.register");
}

HRESULT MakeTopology(const Guid& iid, void** object) {
  World& w = TheWorld();
  uint64_t generation = 0;
  {
    std::lock_guard lock(w.mutex);
    // The topology keeps the generation current at this moment, and its methods compare against it
    // later.
    generation = w.generation;
  }
  auto topology = Make<Topology>(generation);
  return topology->QueryInterface(iid, object);
}

// Brings the machine to the state the options describe. Registration, record and files are each
// cleared before being set up again, so nothing from an earlier setup remains. They are
// independent options: a record can name a component whose file is absent.
void InstallComponent(const BridgeWorldOptions& options) {
  const std::string directory = System().LibraryDirectory();
  const std::string component = Join(directory, "emxunit.dll");
  Com().UnregisterClass(platform::kClsidExtensionControl);
  if (options.componentRegistered) {
    // Registers directly and not through RegisterComponentClasses, because a component present
    // from the start must not write an event line.
    Com().RegisterClass(platform::kClsidExtensionControl, &CreateControl,
                        platform::kContextInprocServer);
  }
  System().RemoveRegistryKey(kRecordKey);
  if (options.installRecord) WriteRecord(component, options.installedVersion);
  System().RemoveLibrary(component);
  System().RemoveFile(component);
  System().RemoveFile(Join(directory, "Install_UvcCtrl.exe"));
  PlaceBridgeMakerFiles(directory, options.componentFile, options.installerFile);
  System().SetShellHandler([](const std::string& verb, const std::string& path, bool hidden) {
    (void)hidden;
    // Options are read when the installer is launched, so changes made after this setup still
    // count.
    const BridgeWorldOptions o = CurrentBridgeOptions();
    const std::string name = "Install_UvcCtrl.exe";
    const bool installer = path.size() >= name.size() &&
                           path.compare(path.size() - name.size(), name.size(), name) == 0 &&
                           System().FileExists(path);
    // Refuses any other program, a launch without the elevation verb, and one the options decline;
    // nothing is changed then.
    if (!installer || verb != "runas" || !o.installerAccepted) return false;
    if (o.installerRegisters) {
      // Cuts off the file name and the separator before it: "dir/Install_UvcCtrl.exe" has 23
      // characters, the name 19, which leaves the 3 of "dir". The component goes beside the
      // installer.
      const std::string dir = path.substr(0, path.size() - name.size() - 1);
      const std::string installed = Join(dir, "emxunit.dll");
      System().AddFile(installed);
      // Records a fixed version, not the installedVersion option, which describes only the initial
      // record.
      WriteRecord(installed, 0x1000);
      RegisterComponentClasses();
      Record("installer.run " + path);
    }
    // Also reached when the installer ran but registers nothing, so a successful launch does not
    // prove that the component is there.
    return true;
  });
}

}  // namespace bridge_internal

// Only adds files; removing old ones is left to the caller. The component needs both a file entry
// and a library entry, the latter carrying the export that registers its classes.
void PlaceBridgeMakerFiles(const std::string& directory, bool component, bool installer) {
  if (component) {
    const std::string path = bridge_internal::Join(directory, "emxunit.dll");
    System().AddFile(path);
    System().AddLibrary(path, {{"DllRegisterServer", [] {
                                  bridge_internal::RegisterComponentClasses();
                                  // Zero is S_OK, the success code of DllRegisterServer.
                                  return int32_t{0};
                                }}});
  }
  if (installer) System().AddFile(bridge_internal::Join(directory, "Install_UvcCtrl.exe"));
}

// Asks COM itself and keeps no flag, so the answer holds whichever way the class was registered or
// removed.
bool ExtensionComponentRegistered() {
  return Com().IsRegistered(platform::kClsidExtensionControl);
}

}  // namespace lv::sim

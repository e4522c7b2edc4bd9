// lvcam set and lvcam load: change the camera's stored settings and keep
// them in a numbered configuration set, or make a saved set current.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "controls.h"
#include "image_files.h"
#include "session.h"
#include "settings.h"

namespace lvcam {
namespace {

// The library names sets with the letters a..z.
constexpr int64_t kLastSet = 25;

constexpr char kSetDetails[] =
    "NAME=VALUE sets any control by the name lvcam info and lvcam get give it\n"
    "(gain=40 exposure=12.5 image_format=jpg,png flip=...), after the options.\n"
    "Without --save the settings go into the current configuration set, which\n"
    "the library saves when lvcam exits; a set that fails saves nothing.\n"
    "--gamma and --stretch (gamma_*, stretch_*) are applied to decoded frames\n"
    "only and the stream format is chosen for a run: configuration sets keep\n"
    "none of them; give them to grab.";

constexpr char kLoadDetails[] =
    "N is the number of a configuration set saved before (0..25). The camera\n"
    "takes its settings and the set becomes the current one.";

// The overload with an error code makes an unreadable path count as missing instead of throwing. A
// directory of that name does not count either.
bool Exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// What the library writes for a set: 28 bytes, whatever the letter.
constexpr size_t kSetFileBytes = 28;

// What the saves left: the set's file, whole.
int CheckSaved(const std::string& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || !Exists(file)) return Fail("set", kExitFiles, "the library did not write " + file);
  if (size != kSetFileBytes) {
    return Fail("set", kExitFiles,
                file + " holds " + std::to_string(size) + " bytes, not the " +
                    std::to_string(kSetFileBytes) + " of a configuration set");
  }
  return kExitOk;
}

// Asks the library for each value instead of echoing the request, so the line shows what is in
// force after a set or a load.
void PrintSummary(const char* name) {
  uint8_t ae = 0;
  (void)HdGetAutoExposure(&ae, name);
  const int32_t index = HdGetResolution(name);
  std::printf("resolution %dx%d, exposure %.1f ms, analog gain %d, auto exposure %s\n",
              HdGetResWidth(index, name), HdGetResHeight(index, name),
              static_cast<double>(HdGetExposure(name)), HdGetAnaloggain(name), ae ? "on" : "off");
}

class SetCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand("set", "change the camera's settings and keep them");
    c->add_option("--save", save_,
                  "keep the settings in configuration set N (0..25) and make it current")
        ->type_name("N")
        ->check(WholeNumber(0, kLastSet));
    c->add_option("NAME=VALUE", assignments_, "a control and its value, as lvcam get prints it")
        ->type_name("");
    AddSettingOptions(c, &settings_, SettingScope::kStore);
    // Not kept in sets; taken only to say so.
    AddText(c, &software_[0], "--gamma", "G", "")->option->group("");
    AddText(c, &software_[1], "--stretch", "S", "")->option->group("");
    AddCommonOptions(c, &common_);
    c->footer(kSetDetails);
    return c;
  }
  int Run() override;

 private:
  CommonOptions common_;
  SettingOptions settings_;
  TextOption software_[2];
  std::vector<std::string> assignments_;
  // -1 stands for no --save; the range check on the option admits 0 to 25, so a user cannot enter
  // it.
  int32_t save_ = -1;
};

class LoadCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c =
        program.add_subcommand("load", "make saved configuration set N the camera's settings");
    // The name is the placeholder; a type name beside it would say "N N".
    c->add_option("N", set_, "the configuration set, 0..25")->type_name("");
    AddCommonOptions(c, &common_);
    c->footer(kLoadDetails);
    return c;
  }
  int Run() override;

 private:
  CommonOptions common_;
  std::string set_;
};

// The NAME=VALUE arguments, read before the camera is started. kExitOk,
// or kExitUsage after a message.
int ReadAssignments(const std::vector<std::string>& texts, std::vector<Assignment>* assignments) {
  std::string error;
  for (const auto& text : texts) {
    auto assignment = ParseAssignment(text, &error);
    if (!assignment) return Fail("set", kExitUsage, error);
    if (ControlKeeping(assignment->key) == Keeping::kRun) {
      return Fail("set", kExitUsage,
                  assignment->key + " is not kept in configuration sets; give " +
                      ControlOption(assignment->key) + " to lvcam grab");
    }
    assignments->push_back(std::move(*assignment));
  }
  return kExitOk;
}

// Every value checked before any is set, so that a refused one sets none
// of them; then each set in the order given.
int ApplyAssignments(const char* name, const std::vector<Assignment>& assignments) {
  ControlError error;
  for (const auto& a : assignments) {
    if (!CheckControl(name, a.key, a.value, &error)) {
      return Fail("set", kExitUsage, error.message);
    }
  }
  for (const auto& a : assignments) {
    if (!SetControl(name, a.key, a.value, &error)) {
      return Fail("set", error.status == 400 ? kExitUsage : kExitFailure, error.message);
    }
  }
  return kExitOk;
}

int SetCommand::Run() {
  BeginCommand(common_);
  std::string error;
  const char* const names[2] = {"--gamma", "--stretch"};
  for (size_t i = 0; i < 2; ++i) {
    if (software_[i].Given()) {
      return Fail(
          "set", kExitUsage,
          std::string(names[i]) + " is not kept in configuration sets; give it to lvcam grab");
    }
  }
  SettingRequest request;
  if (ReadSettings(settings_, &request, &error) != kExitOk) {
    return Fail("set", kExitUsage, error);
  }
  std::vector<Assignment> assignments;
  if (int e = ReadAssignments(assignments_, &assignments); e != kExitOk) return e;
  std::optional<int32_t> target;
  if (save_ >= 0) target = save_;
  if (!request.ChangesStoredSettings() && assignments.empty() && !target) {
    return Fail("set", kExitUsage, "nothing to set (see lvcam set --help)");
  }
  CameraSession session("set");
  if (int e = session.Open(common_, Storage::kKeep); e != kExitOk) return e;
  const char* name = session.Name();
  if (int e =
          ApplySettings("set", name, request, [&] { return ApplyAssignments(name, assignments); });
      e != kExitOk) {
    // What was applied before the failure is not kept either.
    (void)LvSetAutoSave(0, name);
    return e;
  }
  std::vector<std::string> unkept;
  if (request.monochrome) unkept.emplace_back("monochrome");
  for (const auto& a : assignments) {
    if (ControlKeeping(a.key) == Keeping::kCamera &&
        std::find(unkept.begin(), unkept.end(), a.key) == unkept.end()) {
      unkept.push_back(a.key);
    }
  }
  for (const auto& key : unkept) {
    Note("set", "configuration sets do not keep " + key +
                    "; the camera holds it until it is switched off");
  }
  uint8_t roiOn = 0;
  if (HdGetRoiState(&roiOn, name) == HD_OK && roiOn != 0 && HdGetResolution(name) != 0) {
    // The camera arrives at resolution 0; loading a set of another
    // resolution switches the region of interest off.
    Note("set",
         "the library switches the region of interest off when it loads this set "
         "(it is only kept at resolution 0)");
  }
  if (!Quiet()) {
    PrintSummary(name);
    for (const auto& a : assignments) {
      std::printf("%s=%s\n", a.key.c_str(),
                  ControlText(DescribeControl(name, a.key)["value"]).c_str());
    }
  }
  int32_t set = 0;
  if (target) {
    set = *target;
  } else {
    set = HdGetCurrentConfiguration(name);
    if (set < 0 || set > kLastSet) {
      return Fail("set", kExitFailure,
                  "the current configuration set " + std::to_string(set) +
                      " cannot be saved; give --save N");
    }
  }
  const std::string configPath = session.ConfigPath();
  const std::string file = ConfigurationSetFile(configPath, set);
  // Saved here also without --save: the save at exit reports nothing, and
  // a file an earlier save left would pass for this one.
  if (const int32_t rc = HdSaveConfiguration(set, name); rc == HD_E_WRITE) {
    const std::string dir = std::filesystem::path(file).parent_path().string();
    const std::string why = WriteProblem(dir.empty() ? "." : dir, kSetFileBytes);
    return Fail("set", kExitFiles,
                "cannot save configuration set " + std::to_string(set) + " to " + file + ": " +
                    (why.empty() ? "the library could not write it" : why) +
                    (Exists(file) ? " (the set saved before is kept)" : ""));
  } else if (rc != HD_OK) {
    return FailCall("set", "HdSaveConfiguration", rc);
  }
  if (const int32_t current = HdGetCurrentConfiguration(name); current != set) {
    return Fail("set", kExitFiles,
                "configuration set " + std::to_string(set) + " was saved, but " + configPath +
                    " names set " + std::to_string(current) + " as the current one");
  }
  // The library saves the current set once more as it exits; only then is
  // the file final.
  session.Close();
  if (int e = CheckSaved(file); e != kExitOk) return e;
  std::printf("saved configuration set %d to %s\n", set, file.c_str());
  return kExitOk;
}

int LoadCommand::Run() {
  BeginCommand(common_);
  std::string error;
  if (set_.empty()) return Fail("load", kExitUsage, "which configuration set? (lvcam load N)");
  const auto n = ParseInteger("load", set_, 0, kLastSet, &error);
  // ParseInteger's message is dropped because it would begin with "--load: ", and N is not an
  // option. The accepted range also makes the cast below lossless.
  if (!n) return Fail("load", kExitUsage, "configuration set '" + set_ + "' is not 0..25");
  const int32_t set = static_cast<int32_t>(*n);
  CameraSession session("load");
  if (int e = session.Open(common_, Storage::kKeep); e != kExitOk) return e;
  const std::string file = ConfigurationSetFile(session.ConfigPath(), set);
  // The library loads a missing set silently as nothing; say so instead.
  if (!Exists(file)) {
    return Fail(
        "load", kExitFailure,
        "configuration set " + std::to_string(set) + " has not been saved (no " + file + ")");
  }
  const char* name = session.Name();
  if (const int32_t rc = HdLoadConfiguration(set, name); rc != HD_OK) {
    return FailCall("load", "HdLoadConfiguration", rc);
  }
  // HD_OK alone is not taken as proof; the set must also be the current one, since the closing
  // message says so.
  if (const int32_t current = HdGetCurrentConfiguration(name); current != set) {
    return Fail("load", kExitFailure,
                "the library did not take configuration set " + std::to_string(set) +
                    " (current set " + std::to_string(current) + ")");
  }
  if (!Quiet()) PrintSummary(name);
  std::printf("loaded configuration set %d from %s; it is the current set (kept in %s)\n", set,
              file.c_str(), session.ConfigPath().c_str());
  return kExitOk;
}

}  // namespace

// SetCommand and LoadCommand are in the unnamed namespace, so the rest of the program gets them
// through these two functions as plain Commands.
std::unique_ptr<Command> MakeSetCommand() {
  return std::make_unique<SetCommand>();
}

std::unique_ptr<Command> MakeLoadCommand() {
  return std::make_unique<LoadCommand>();
}

}  // namespace lvcam

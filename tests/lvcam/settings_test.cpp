// lvcam list, info, set and load against the camera: what they show, what
// they keep in configuration sets, and the values the camera refuses.
#include <filesystem>
#include <fstream>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

using SettingsTest = LvcamTest;

// The VALUE cell of a row of an info table, "" when missing.
std::string Value(const TextTable& table, const std::string& key) {
  const auto* row = table.Row(key);
  return row != nullptr && row->size() > 1 ? (*row)[1] : std::string();
}

// Catches list missing the version texts, the camera's name or its USB
// identity.
TEST_F(SettingsTest, ListShowsVersionAndTheCamera) {
  REQUIRE_CAMERA();
  const auto r = Lvcam({"list"});
  ASSERT_EXIT_CODE(r, 0);
  EXPECT_NE(r.out.find("library  version 1.0.0.1, date "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 camera found"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0  Lumenvista HD  USB eb1a:7585  release 7.22  simulated camera"),
            std::string::npos)
      << r.out;
}

// Catches a control missing from the table, a value, range or default
// read from the wrong query, columns that do not line up, or the platform
// and stream formats left out.
TEST_F(SettingsTest, InfoTablesShowDeviceFormatsAndControls) {
  REQUIRE_CAMERA();
  const auto r = Lvcam({"info"});
  ASSERT_EXIT_CODE(r, 0);
  const auto tables = TextTables(r.out);
  ASSERT_EQ(tables.size(), 4u) << r.out;
  for (const auto& table : tables) EXPECT_TRUE(table.aligned) << table.header[0] << "\n" << r.out;

  const TextTable device = FindTable(r.out, "DEVICE");
  EXPECT_EQ(Value(device, "camera"), "Lumenvista HD, USB eb1a:7585, release 7.22");
  EXPECT_EQ(Value(device, "platform"), "simulated camera, control channel hid");
  EXPECT_NE(Value(device, "video node").find("vid_eb1a&pid_7585"), std::string::npos);

  const TextTable formats = FindTable(r.out, "FORMAT");
  ASSERT_EQ(formats.header, (std::vector<std::string>{"FORMAT", "FOURCC", "SIZE", "FPS"}));
  for (const char* format : {"yuy2", "mjpg"}) {
    for (const char* size : {"1920x1080", "1280x720"}) {
      bool found = false;
      for (const auto& row : formats.rows) {
        found = found || (row[0] == format && row[2] == size && row[3].rfind("30.000", 0) == 0);
      }
      EXPECT_TRUE(found) << format << " " << size << "\n" << r.out;
    }
  }

  const TextTable controls = FindTable(r.out, "CONTROL");
  ASSERT_EQ(controls.header, (std::vector<std::string>{"CONTROL", "VALUE", "MIN", "MAX", "STEP",
                                                       "DEFAULT", "UNIT"}));
  const std::vector<std::vector<std::string>> expected = {
      {"exposure", "2.0", "0.0", "33.2", "0.1", "2.0", "ms"},
      {"gain", "20", "0", "128", "1", "20", "-"},
      {"auto_exposure", "off", "-", "-", "-", "off", "-"},
      {"ae_target", "12", "0", "15", "1", "12", "-"},
      {"contrast", "8", "0", "15", "1", "8", "-"},
      {"saturation", "6", "0", "15", "1", "6", "-"},
      {"red_gain", "50", "0", "99", "1", "50", "-"},
      {"blue_gain", "50", "0", "99", "1", "50", "-"},
      {"monochrome", "off", "-", "-", "-", "off", "-"},
      {"gamma_red", "100", "20", "150", "1", "100", "%"},
      {"stretch_high", "255", "1", "255", "1", "255", "-"},
  };
  for (const auto& want : expected) {
    const auto* row = controls.Row(want[0]);
    ASSERT_NE(row, nullptr) << want[0] << " missing from\n" << r.out;
    EXPECT_EQ(*row, want);
  }
  EXPECT_EQ(Value(controls, "resolution"), "1920x1080");
  EXPECT_EQ(Value(controls, "flip"), "normal");
  EXPECT_NE(controls.Row("flip")->back().find("options: normal, mirrored, upside down, mirrored "
                                              "and upside down"),
            std::string::npos);
  EXPECT_EQ(Value(controls, "image_format"), "jpg");
  EXPECT_NE(controls.Row("image_format")->back().find("options: jpg, bmp, png, tif"),
            std::string::npos);

  const TextTable other = FindTable(r.out, "SETTING");
  EXPECT_EQ(Value(other, "region of interest"), "off (0,0 0x0)");
  EXPECT_EQ(Value(other, "configuration set"), "0 in " + Config());
}

// Catches JSON that does not parse (also with a path that is not UTF-8),
// controls whose shapes differ, values and ranges that differ from the
// camera's, and USB ids as anything but hex texts.
TEST_F(SettingsTest, InfoAndListJsonParseWithTheCamerasValues) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  // A configuration path whose bytes are not UTF-8 is printed, so JSON
  // must not pass it through as it is.
  const std::string oddConfig = Path("cfg-\xff\xfe/camera");
  const auto info = LvcamBare({"info", "--json", "--config", oddConfig});
  ASSERT_EXIT_CODE(info, 0);
  const auto list = LvcamBare({"list", "--json", "--config", oddConfig});
  ASSERT_EXIT_CODE(list, 0);
  { std::ofstream(Path("info.json"), std::ios::binary) << info.out; }
  { std::ofstream(Path("list.json"), std::ios::binary) << list.out; }
  const auto check = Python(R"(
import json, sys
def load(path):
    return json.loads(open(path, "rb").read().decode("utf-8"))  # strict UTF-8
d = load(sys.argv[1])
assert d["camera"]["name"] == "Lumenvista HD", d["camera"]
assert (d["camera"]["vendor_id"], d["camera"]["product_id"], d["camera"]["usb_id"],
        d["camera"]["release"]) == ("eb1a", "7585", "eb1a:7585", "7.22"), d["camera"]
assert (d["platform"]["kind"], d["platform"]["channel"]) == ("simulated camera", "hid"), d["platform"]
assert "\ufffd" in d["configuration"]["path"], d["configuration"]
c = d["controls"]
shape = {"label", "type", "value", "min", "max", "step", "default", "unit"}
for key, control in c.items():
    assert shape <= set(control), (key, control)
def pick(key):
    return tuple(c[key][k] for k in ("type", "value", "min", "max", "step", "default", "unit"))
assert pick("exposure") == ("number", 2.0, 0.0, 33.2, 0.1, 2.0, "ms"), pick("exposure")
assert pick("gain") == ("integer", 20, 0, 128, 1, 20, None), pick("gain")
assert pick("ae_target") == ("integer", 12, 0, 15, 1, 12, None), pick("ae_target")
assert pick("auto_exposure") == ("boolean", False, None, None, None, False, None)
assert pick("gamma_green") == ("integer", 100, 20, 150, 1, 100, "%")
assert pick("contrast")[1:] == (8, 0, 15, 1, 8, None)
assert (c["resolution"]["value"], c["resolution"]["options"], c["resolution"]["default"]) == \
    ("1920x1080", ["1920x1080", "1280x720"], "1920x1080"), c["resolution"]
assert c["flip"]["value"] == "normal" and c["flip"]["options"][2] == "upside down"
assert {"yuy2", "mjpg"} <= set(c["stream_format"]["options"]), c["stream_format"]
rates = {(f["format"], f["width"], f["height"]): f["fps"] for f in d["formats"]}
assert rates[("mjpg", 1280, 720)] == [30.0, 15.0, 5.0], rates
assert d["roi"]["enabled"] is False
assert pick("image_format") == ("flags", ["jpg"], None, None, None, ["jpg"], None)
assert c["image_format"]["options"] == ["jpg", "bmp", "png", "tif"], c["image_format"]
assert d["color_enhancement"]["supported"] is False
assert d["configuration"]["current_set"] == 0
l = load(sys.argv[2])
assert l["library"]["camera_library_version"] == "1.0.0.1", l["library"]
assert [(x["name"], x["vendor_id"], x["product_id"], x["usb_id"], x["platform"]) for x in l["cameras"]] == \
    [("Lumenvista HD", "eb1a", "7585", "eb1a:7585", "simulated camera")], l["cameras"]
print("ok")
)",
                            {Path("info.json"), Path("list.json")}, false);
  EXPECT_EXIT_CODE(check, 0);
  EXPECT_EQ(check.out, "ok\n");
}

// Catches a default in the controls table that is not the camera's: after
// the camera restores its own defaults, every value it restores equals
// the default info shows.
TEST_F(SettingsTest, DefaultsAreWhatTheCameraRestores) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "3", "--saturation", "2", "--gain", "70",
                          "--channel-gain", "20,50,80", "--gamma-selection", "0"}),
                   0);
  const auto set = Lvcam({"set", "--defaults"});
  ASSERT_EXIT_CODE(set, 0);
  const auto info = Lvcam({"info", "--json"});
  ASSERT_EXIT_CODE(info, 0);
  { std::ofstream(Path("info.json")) << info.out; }
  const auto check = Python(R"(
import json, sys
c = json.load(open(sys.argv[1]))["controls"]
for key in ("contrast", "saturation", "gain", "red_gain", "blue_gain", "gamma_selection"):
    assert c[key]["value"] == c[key]["default"], (key, c[key])
print("ok")
)",
                            {Path("info.json")}, false);
  EXPECT_EXIT_CODE(check, 0);
}

// Catches settings that do not reach the saved set, an exposure the
// library's single-precision truncation turns into the tenth below (2.3
// must stay 2.3 ms), or a set that load does not bring back.
TEST_F(SettingsTest, SetSavesAndLoadRestores) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  const auto first = Lvcam({"set", "--exposure", "2.3", "--gain", "40", "--contrast", "10",
                            "--saturation", "3", "--channel-gain", "60,50,40", "--flip", "3",
                            "--image-format", "png,tif", "--gamma-selection", "2", "--save", "2"});
  ASSERT_EXIT_CODE(first, 0);
  const std::string setFile = Config() + "c.txt";
  EXPECT_NE(first.out.find("saved configuration set 2 to " + setFile), std::string::npos)
      << first.out;
  const std::string bytes = ReadFile(setFile);
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(bytes[4], 2);                          // gamma selection
  EXPECT_EQ(bytes[5], 10);                         // contrast
  EXPECT_EQ(bytes[7], 3);                          // saturation
  EXPECT_EQ(bytes[8], 60);                         // channel gain 1
  EXPECT_EQ(bytes[10], 40);                        // channel gain 3
  EXPECT_EQ(bytes[11], 5);                         // flip: upside down (bit 2), mirrored
  EXPECT_EQ(static_cast<uint8_t>(bytes[14]), 23);  // exposure in tenths
  EXPECT_EQ(bytes[24], 6);                         // png and tif
  EXPECT_EQ(bytes[26], 40);                        // analog gain

  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "4", "--exposure", "12.5", "--save", "0"}), 0);
  const auto load = Lvcam({"load", "2"});
  ASSERT_EXIT_CODE(load, 0);
  EXPECT_NE(load.out.find("exposure 2.3 ms, analog gain 40"), std::string::npos) << load.out;
  const auto info = Lvcam({"info", "--json"});
  ASSERT_EXIT_CODE(info, 0);
  std::ofstream(Path("info.json")) << info.out;
  const auto check = Python(R"(
import json, sys
d = json.load(open(sys.argv[1]))
c = d["controls"]
got = (d["configuration"]["current_set"], c["contrast"]["value"], c["exposure"]["value"],
       c["gain"]["value"], c["red_gain"]["value"], c["blue_gain"]["value"],
       c["flip"]["value"], c["image_format"]["value"], c["saturation"]["value"],
       c["gamma_selection"]["value"])
assert got == (2, 10, 2.3, 40, 60, 40, "mirrored and upside down", ["png", "tif"], 3, 2), got
print("ok")
)",
                            {Path("info.json")}, false);
  EXPECT_EXIT_CODE(check, 0);
}

// Catches an exposure rounded another way than the web view and the Python
// package round it: the nearest tenth, a half upwards, as written in decimal
// (in binary 5.55 lies a little below its half, 5.45 a little above).
TEST_F(SettingsTest, ExposureTakesTheNearestTenth) {
  REQUIRE_CAMERA();
  const struct {
    const char* given;
    int tenths;
  } cases[] = {{"5.55", 56}, {"5.45", 55}, {"33.24", 332}};
  for (const auto& c : cases) {
    ASSERT_EXIT_CODE(Lvcam({"set", "--exposure", c.given, "--save", "1"}), 0);
    const std::string bytes = ReadFile(Config() + "b.txt");
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[14]) | static_cast<uint8_t>(bytes[15]) << 8, c.tenths)
        << c.given;
  }
}

// Catches set writing into the wrong set without --save: the library keeps
// the settings in the current set when lvcam exits.
TEST_F(SettingsTest, SetWithoutSaveKeepsTheCurrentSet) {
  REQUIRE_CAMERA();
  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "5", "--save", "4"}), 0);
  const auto r = Lvcam({"set", "--contrast", "7"});
  ASSERT_EXIT_CODE(r, 0);
  EXPECT_NE(r.out.find("saved configuration set 4 to " + Config() + "e.txt"), std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(Config() + "e.txt")[5], 7);
}

// Catches a save the disk refused passing for one because an earlier save
// left the file: on a read-only directory and on a full one, set with and
// without --save exits 4 with the disk's own reason, and the set saved
// before is kept byte for byte.
TEST_F(SettingsTest, SetSaysWhyTheDiskRefusedTheSave) {
  REQUIRE_CAMERA();
  REQUIRE_PRIVATE_MOUNTS();
  ASSERT_EXIT_CODE(Lvcam({"set", "--exposure", "10", "--save", "2"}), 0);
  const std::string setFile = Config() + "c.txt";
  const std::string dir = fs::path(Config()).parent_path().string();
  fs::copy(dir, Path("saved"));
  const struct {
    std::string mount, reason;
  } cases[] = {
      {"mount --bind " + dir + " " + dir + " && mount -o remount,bind,ro " + dir,
       "Read-only file system"},
      // Two pages: the two files fill them.
      {"mount -t tmpfs -o size=8k tmpfs " + dir + " && cp saved/* " + dir +
           " && { head -c 1M /dev/zero > " + dir + "/filler 2>/dev/null; true; }",
       "No space left on device"},
  };
  for (const auto& c : cases) {
    const std::string set = "{lvcam} set --config " + Config() + " --exposure ";
    const auto r = PrivateMountShell(c.mount + " && { " + set + "12 --save 2; echo rc=$?; " + set +
                                     "13; echo rc=$?; cmp " + setFile + " saved/camerac.txt && " +
                                     "echo kept; }");
    EXPECT_EQ(r.out.find("saved configuration set"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rc=4\nresolution"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rc=4\nkept\n"), std::string::npos) << r.out << r.err;
    const std::string message = "lvcam set: cannot save configuration set 2 to " + setFile + ": " +
                                c.reason + " (the set saved before is kept)\n";
    EXPECT_EQ(r.err, message + message) << c.reason;
  }
}

// Catches set saying "saved" for settings that never reached the camera
// (its setters report success whatever became of their transfers): on a
// camera without a control channel every transfer fails, set says so and
// fails, and neither the set asked for nor the current set is written.
TEST_F(SettingsTest, SetOfSettingsThatDidNotReachTheCameraFailsAndSavesNothing) {
  REQUIRE_CAMERA();
  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "5", "--save", "4"}), 0);
  const std::string current = ReadFile(Config());
  env_["LUMENVISTA_SIM"] = "channel=none";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "--exposure", "20", "--save", "2"},
        std::vector<std::string>{"set", "--contrast", "7"}}) {
    SCOPED_TRACE(args[1]);
    const auto r = Lvcam(args);
    EXPECT_EXIT_CODE(r, 1);
    EXPECT_EQ(r.out.find("saved"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(" to the camera failed: the settings did not all reach it (the camera "
                         "has no control channel), and none are saved"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(Config() + "c.txt"));
  EXPECT_EQ(ReadFile(Config() + "e.txt")[5], 5);
  EXPECT_EQ(ReadFile(Config()), current);
}

// Catches the region of interest not being kept, the camera's rounding of
// the rectangle going unreported, or a resolution given as WxH not found.
TEST_F(SettingsTest, SetKeepsRoundedRegionAndResolutionBySize) {
  REQUIRE_CAMERA();
  const auto roi = Lvcam({"set", "--roi", "3,5,101,51"});
  ASSERT_EXIT_CODE(roi, 0);
  EXPECT_NE(roi.err.find("region of interest adjusted to 0,4,100,50"), std::string::npos)
      << roi.err;
  EXPECT_EQ(Value(FindTable(Lvcam({"info"}).out, "SETTING"), "region of interest"),
            "on (0,4 100x50)");

  // The library loads a set of another resolution than 0 with the region
  // switched off; set says so rather than pretending it was kept.
  const auto size = Lvcam({"set", "--resolution", "1280x720", "--roi", "0,0,640,480"});
  ASSERT_EXIT_CODE(size, 0);
  EXPECT_NE(size.err.find("switches the region of interest off"), std::string::npos) << size.err;
  EXPECT_EQ(Value(FindTable(Lvcam({"info"}).out, "CONTROL"), "resolution"), "1280x720");
}

struct Refused {
  std::vector<std::string> args;
  std::string message;
};

// Catches values outside the camera's ranges being sent (the library
// would store some unchecked) or reported as success.
TEST_F(SettingsTest, ValuesOutsideTheCamerasRangesAreRefused) {
  REQUIRE_CAMERA();
  const Refused cases[] = {
      {{"--contrast", "16"}, "--contrast: 16 is outside the camera's range 0..15"},
      {{"--saturation", "-1"}, "--saturation: -1 is outside the camera's range 0..15"},
      {{"--gain", "129"}, "--gain: 129 is outside the camera's range 0..128"},
      {{"--exposure", "40"}, "--exposure: 40 ms is outside the camera's range 0.0..33.2 ms"},
      {{"--exposure", "33.25"}, "--exposure: 33.25 ms is outside the camera's range 0.0..33.2 ms"},
      {{"--gamma-selection", "3"}, "--gamma-selection: 3 is outside the camera's range 0..2"},
      {{"--channel-gain", "50,60,50"}, "the second gain is fixed at 50"},
      {{"--channel-gain", "100,50,50"}, "--channel-gain: 100 is outside the camera's range 0..99"},
      {{"--ae-target", "16"}, "--ae-target: 16 is outside 0..15"},
      {{"--resolution", "2"}, "no resolution 2 (the camera has 0 1920x1080, 1 1280x720)"},
      {{"--resolution", "640x480"}, "the camera has no 640x480 mode"},
      {{"-r", "480p"}, "the camera has no 480p mode"},
      {{"--roi", "1920,0,8,8"}, "the origin 1920,0 lies outside the 1920x1080 frame"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Lvcam(args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing of the refused values reached the stored set.
  const TextTable controls = FindTable(Lvcam({"info"}).out, "CONTROL");
  EXPECT_EQ(Value(controls, "gain"), "20");
  EXPECT_EQ(Value(controls, "contrast"), "8");
  EXPECT_EQ(Value(controls, "resolution"), "1920x1080");
}

// Catches a stream choice refused without the facts: the format the rate
// was looked for in (none named: the one the stream would take), the size
// the run asks for, and every rate the camera offers there, one that is
// part of another ("5" in "15") included.
TEST_F(SettingsTest, StreamChoicesTheCameraDoesNotOfferNameWhatItOffers) {
  REQUIRE_CAMERA();
  const Refused cases[] = {
      {{"--fps", "60"},
       "--fps: the camera offers no 60 frames per second in yuy2 at 1920x1080 (it offers 30, 15, "
       "5)"},
      {{"--fps", "60", "--stream-format", "mjpg", "-r", "720p"},
       "--fps: the camera offers no 60 frames per second in mjpg at 1280x720 (it offers 30, 15, "
       "5)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"grab", "-n", "1", "-o", Path("shots/")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Lvcam(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The simulated camera's own format, not a choice of this run, is the
  // one a rate alone is looked for in, and the one info shows.
  env_["LUMENVISTA_SIM"] = "format=mjpg";
  const auto own = Lvcam({"grab", "-n", "1", "--fps", "60", "-o", Path("shots/")});
  EXPECT_NE(own.err.find("in mjpg at 1920x1080"), std::string::npos) << own.err;
  const auto info = Lvcam({"info"});
  EXPECT_EQ(Value(FindTable(info.out, "DEVICE"), "stream format"),
            "mjpg, 1920x1080, 30.000 fps (what the next stream takes)")
      << info.out;
  EXPECT_EQ(Value(FindTable(info.out, "CONTROL"), "stream_format"), "mjpg") << info.out;
}

// Catches load of a set that was never saved passing silently (the
// library itself ignores it).
TEST_F(SettingsTest, LoadOfAnUnsavedSetFails) {
  REQUIRE_CAMERA();
  const auto r = Lvcam({"load", "7"});
  EXPECT_EXIT_CODE(r, 1);
  EXPECT_NE(r.err.find("configuration set 7 has not been saved (no " + Config() + "h.txt)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Config() + "h.txt"));
}

}  // namespace
}  // namespace lvcam_test

// lvcam's command line without frames: help, usage errors, exit codes, the
// configuration path and the output directory. Bad command lines are
// refused before the library is started, so none of these needs a camera.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

using CommandLineTest = LvcamTest;

// Catches a subcommand missing from the overview or a --help that fails,
// prints elsewhere than stdout, or leaves options (and their short forms)
// out.
TEST_F(CommandLineTest, HelpForTheProgramAndEverySubcommand) {
  const auto overview = LvcamBare({"--help"});
  EXPECT_EXIT_CODE(overview, 0);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"list", {"--json", "-c,--config", "-v,--verbose", "-q,--quiet"}},
      {"info", {"--json", "-c,--config"}},
      {"get", {"--json", "NAME", "-c,--config", "lvcam set takes it back"}},
      {"grab",
       {"-n,--frames",
        "-r,--resolution",
        "--roi",
        "--exposure",
        "--gain",
        "--auto-exposure",
        "--gamma",
        "--stretch",
        "--flip",
        "--monochrome",
        "--flat-field-from-first",
        "--white-balance",
        "--every",
        "-o,--out",
        "-f,--formats",
        "--enlarge",
        "--timeout",
        "--stream-format",
        "--fps",
        "-c,--config",
        "default 30",
        "1..100000000"}},
      {"record",
       {"-o,--out", "--seconds", "-n,--frames", "--codec", "--quality", "--stream-format",
        "default clip.mkv", "default 10"}},
      {"serve",
       {"--listen", "--allow-host", "--viewers", "--client-timeout", "--stills",
        "default 127.0.0.1:8080", "1..32", "it answers only requests that name it"}},
      {"set",
       {"NAME=VALUE", "--save", "--gamma-selection", "--contrast", "--saturation", "--channel-gain",
        "--ae-target", "--image-format", "--exposure", "--defaults", "-c,--config", "0..15"}},
      {"load", {"-c,--config", "0..25"}},
      {"preview", {"-n,--frames", "-c,--config"}},
      {"histogram", {"-o,--out", "-n,--frames", "--log", "-c,--config", "default 5"}},
  };
  for (const auto& [command, options] : expected) {
    EXPECT_NE(overview.out.find("  " + command + " "), std::string::npos) << command;
    const auto help = LvcamBare({command, "--help"});
    EXPECT_EXIT_CODE(help, 0);
    EXPECT_NE(help.out.find("Usage: lvcam " + command), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit codes: 0 success"), std::string::npos) << command;
    EXPECT_TRUE(help.err.empty()) << help.err;
    for (const auto& option : options) {
      EXPECT_NE(help.out.find(option), std::string::npos) << command << " " << option;
    }
    EXPECT_NE(help.out.find("-d,--device"), std::string::npos) << command;
  }
}

// Catches --version missing, starting the camera, or naming only one of
// the two versions.
TEST_F(CommandLineTest, VersionNamesToolAndLibrary) {
  const auto r = LvcamBare({"--version"});
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, std::string("lvcam ") + LUMENVISTA_TEST_VERSION + "\nlibrary " +
                       LUMENVISTA_TEST_VERSION + " (camera library version 1.0.0.1, 2014/3/12)\n");
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

// Catches an error that is ignored, reported with exit code 0 or 1, or
// described without naming what was wrong; also the frame-name patterns
// that would write numbers of changing width or over each other.
TEST_F(CommandLineTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  const UsageCase cases[] = {
      {{}, "Usage: lvcam"},
      {{"frob"}, "unknown command 'frob'"},
      {{"--versoin"}, "lvcam: unknown option '--versoin'"},
      {{"-v", "grab"}, "lvcam: unknown option '-v'"},
      {{"grab", "--bogus"}, "unknown option '--bogus'"},
      {{"grab", "-x"}, "unknown option '-x'"},
      {{"grab", "--frames"}, "--frames: 1 required N missing"},
      {{"grab", "--frames", "abc"}, "--frames: 'abc' is not a whole number (1..100000000)"},
      {{"grab", "-n", "0"}, "--frames: 0 is outside 1.."},
      {{"grab", "-n", "3", "--frames", "4"}, "--frames: At Most 1 required but received 2"},
      {{"grab", "-f", "jpg,gif"}, "unknown format 'gif'"},
      {{"grab", "--flip", "4"}, "--flip: 4 is outside 0..3"},
      {{"grab", "--flip", "sideways"}, "is none of none, mirror, upside-down, both"},
      {{"grab", "--roi", "1,2,3"}, "--roi: '1,2,3' needs 4 comma-separated numbers"},
      {{"grab", "--roi", "-4,0,10,10"}, "x and y must not be negative"},
      {{"grab", "--stretch", "200,100"}, "0 <= LOW < HIGH <= 255"},
      {{"grab", "--gamma", "80,90"}, "needs 3 comma-separated numbers or one"},
      {{"grab", "--exposure", "fast"}, "--exposure: 'fast' is not a number"},
      {{"grab", "--auto-exposure", "maybe"},
       "--auto-exposure: 'maybe' is neither on nor off (on, yes, true, 1; off, no, false, 0)"},
      {{"grab", "--auto-exposure", "on", "--exposure", "5"}, "--auto-exposure on"},
      {{"grab", "--every", "40"}, "--every 40 saves nothing in 30 frames"},
      {{"grab", "--timeout", "0"},
       "--timeout: 0 is not a time allowed here: more than 0 and at most 3600 seconds"},
      {{"grab", "--timeout", "3601"}, "--timeout: 3601 is not a time allowed here"},
      {{"grab", "--stream-format", "h264"}, "unknown format 'h264'"},
      {{"grab", "--fps", "0"},
       "--fps: 0 is not a rate allowed here: more than 0 and at most 1000 frames per second"},
      {{"grab", "extra"}, "unexpected argument 'extra'"},
      {{"grab", "-o", "shot-%d-%d.png"}, "more than one frame field"},
      {{"grab", "-o", "shot-%s.png"}, "'%s' is not a frame field"},
      {{"grab", "-n", "12000", "-o", "shot-%04d.png"},
       "frame numbers up to 12000 need 5 digits but %04d gives 4 (write %05d)"},
      {{"grab", "-n", "3", "--every", "1", "-o", "shot.png"},
       "3 pictures are saved but the name has no frame field"},
      {{"grab", "-o", "shot-%03d.gif"}, "unknown picture extension '.gif'"},
      {{"grab", "-o", "shot-%03d.png", "-f", "jpg"},
       "-o names a .png file but --formats asks for jpg"},
      {{"grab", "-o", "%02d/shot.png"}, "belongs in the file name"},
      {{"grab", "-o", "-", "-f", "png"}, "--formats does not apply"},
      {{"grab", "-o", "-", "--enlarge"}, "--enlarge does not apply"},
      {{"list", "--frames", "3"}, "unknown option '--frames'"},
      {{"record", "-o", "clip.mp4"}, "records into .mkv or .avi"},
      {{"record", "--codec", "h264"}, "'h264' is none of copy, mjpeg, ffv1"},
      {{"record", "--seconds", "-2"}, "--seconds: -2 is not a time allowed here"},
      {{"record", "--roi", "0,0,8,8"}, "unknown option '--roi'"},
      {{"serve", "--listen", "127.0.0.1:99999"}, "--listen: 99999 is outside 0..65535"},
      {{"serve", "--listen", "localhost:http"},
       "--listen: 'http' is not a whole number (0..65535)"},
      {{"serve", "--listen", "my host"}, "--listen: 'my host' is not a host name or address"},
      {{"serve", "--listen", "::1:8080"}, "write an IPv6 address in brackets, [::1]:8080"},
      {{"serve", "--listen", "[::1]8080"}, "is not an address in brackets"},
      {{"serve", "--viewers", "0"}, "--viewers: 0 is outside 1..32"},
      {{"set"}, "nothing to set"},
      {{"set", "--gamma", "80"}, "--gamma is not kept in configuration sets"},
      {{"set", "--save", "26"}, "--save: 26 is outside 0..25"},
      {{"set", "--image-format", "32"}, "bits other than"},
      {{"load"}, "which configuration set?"},
      {{"load", "x"}, "configuration set 'x' is not 0..25"},
      {{"load", "1", "2"}, "unexpected argument '2'"},
      {{"histogram", "--frames", "-1"}, "--frames: -1 is outside"},
      {{"histogram", "-o", "h.gif"}, "unknown picture extension '.gif'"},
  };
  for (const auto& c : cases) {
    const auto r = LvcamBare(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\nstderr: " << r.err;
    EXPECT_TRUE(r.out.empty()) << joined;
  }
}

// Catches a missing camera reported as success (or as a crash): every
// command that needs one, and list too, whose text and JSON still give the
// library's version.
TEST_F(CommandLineTest, NoCameraIsExitThree) {
  env_["LUMENVISTA_SIM"] = "devices=0";
  for (const char* command : {"info", "grab", "histogram", "record", "serve"}) {
    const auto r = Lvcam({command});
    EXPECT_EXIT_CODE(r, 3);
    EXPECT_NE(r.err.find("lvcam " + std::string(command) +
                         ": no camera found (is the camera connected?)"),
              std::string::npos)
        << r.err;
  }
  const auto set = Lvcam({"set", "--contrast", "4"});
  EXPECT_EXIT_CODE(set, 3);
  const auto list = Lvcam({"list"});
  EXPECT_EXIT_CODE(list, 3);
  EXPECT_NE(list.out.find("library  version "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("no camera found"), std::string::npos) << list.out;
  const auto json = Lvcam({"list", "--json"});
  EXPECT_EXIT_CODE(json, 3);
  EXPECT_NE(json.out.find("\"cameras\": []"), std::string::npos) << json.out;
}

// Catches words a user writes being refused or misread: true and false
// for a switch (the camera's picture shows which was taken), a host name
// alone for serve's address, on the default port; and the words of the
// report and the help that read wrong: "1 frames", a rate of one frame,
// "N N".
TEST_F(CommandLineTest, WordsAUserWritesAreTakenAndTheReportsReadRight) {
  REQUIRE_CAMERA();
  const std::pair<const char*, bool> switches[] = {
      {"on", true}, {"true", true}, {"false", false}, {"Yes", true}, {"OFF", false}};
  for (const auto& [word, grey] : switches) {
    // The setting is made once the stream runs: frames after the first show it.
    const auto r = Lvcam({"grab", "-n", "4", "--monochrome", word, "-o", Path("shots/")});
    EXPECT_EXIT_CODE(r, 0);
    if (r.exitCode != 0) continue;
    unsigned blue = 0, green = 0, red = 0;
    const size_t at = r.out.find("mean levels of the last frame: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + at, "mean levels of the last frame: blue %u, green %u, red %u",
                    &blue, &green, &red),
        3)
        << r.out;
    EXPECT_EQ(blue == green && green == red, grey) << word << "\n" << r.out;
  }
  // One frame: no rate, nothing it could have lost.
  const auto one = Lvcam({"grab", "-n", "1", "-o", Path("shots/")});
  EXPECT_EXIT_CODE(one, 0);
  EXPECT_NE(one.out.find("grabbed 1 frame of 1920x1080\n"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("frames per second"), std::string::npos) << one.out;
  // serve runs until stopped; the run is cut off once it is up. Port 8080
  // may be taken on this machine, which it then says.
  const auto serve = Lvcam({"serve", "--listen", "localhost", "--stills", Path("stills/")},
                           std::chrono::seconds(4));
  EXPECT_TRUE(serve.out.find(":8080/") != std::string::npos ||
              serve.err.find("cannot listen on localhost:8080") != std::string::npos)
      << serve.out << serve.err;
  EXPECT_EQ(serve.err.find("--listen"), std::string::npos) << serve.err;

  const auto load = LvcamBare({"load", "--help"});
  EXPECT_EXIT_CODE(load, 0);
  EXPECT_NE(load.out.find("  N   "), std::string::npos) << load.out;
  EXPECT_EQ(load.out.find("N N"), std::string::npos) << load.out;
}

// Catches a directory made on a guess: a file name whose directory is
// missing (misspelt, say) is refused with exit code 4 and nothing made,
// while a name that says it is a directory is made.
TEST_F(CommandLineTest, OnlyADirectoryNamedAsOneIsMade) {
  const std::vector<std::vector<std::string>> refused = {
      {"grab", "-n", "1", "-o", Path("missing/shot.png")},
      {"grab", "-n", "2", "--every", "1", "-o", Path("missing/shot-%02d.jpg")},
      {"histogram", "-n", "1", "-o", Path("missing/levels.png")},
      {"record", "-n", "2", "-o", Path("missing/clip.mkv")},
  };
  for (const auto& args : refused) {
    const auto r = Lvcam(args);
    EXPECT_EXIT_CODE(r, 4);
    EXPECT_NE(r.err.find("-o: the directory " + Path("missing") + " does not exist; make it first"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(Path("missing"))) << args[0];
  }
  REQUIRE_CAMERA();
  const std::vector<std::pair<std::vector<std::string>, std::string>> made = {
      {{"grab", "-n", "1", "-o", Path("made/one/")}, "made/one/frame-0001.jpg"},
      {{"grab", "-n", "1", "-o", Path("made/two")}, "made/two/frame-0001.jpg"},
      {{"histogram", "-n", "1", "-o", Path("made/three/")}, "made/three/histogram.png"},
  };
  for (const auto& [args, file] : made) {
    const auto r = Lvcam(args);
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_TRUE(fs::is_regular_file(Path(file))) << file << "\n" << r.out;
  }
}

// Catches pictures or configuration written into a path that cannot be a
// directory being reported as success, or a crash on it.
TEST_F(CommandLineTest, UnwritableDirectoriesExitWithFour) {
  {
    std::ofstream blocker(Path("blocker"));
    blocker << "a file where a directory should be";
  }
  const auto grab = Lvcam({"grab", "--out", Path("blocker/pictures")});
  EXPECT_EXIT_CODE(grab, 4);
  EXPECT_NE(grab.err.find("cannot create the output directory " + Path("blocker/pictures")),
            std::string::npos)
      << grab.err;
  const auto histogram = Lvcam({"histogram", "--out", Path("blocker/h.png")});
  EXPECT_EXIT_CODE(histogram, 4);
  const auto record = Lvcam({"record", "-o", Path("blocker/clip.mkv")});
  EXPECT_EXIT_CODE(record, 4);
  const auto config = LvcamBare({"set", "--contrast", "4", "--config", Path("blocker/cfg/camera")});
  EXPECT_EXIT_CODE(config, 4);
  EXPECT_NE(config.err.find("cannot create the configuration directory"), std::string::npos)
      << config.err;
  // The path is a prefix of file names: a directory's would give dir/a.txt
  // beside a current-set file that cannot be written.
  for (const std::string& dir : {Scratch(), Path("new/")}) {
    const auto directory = LvcamBare({"set", "--contrast", "4", "--config", dir});
    EXPECT_EXIT_CODE(directory, 2);
    EXPECT_NE(directory.err.find("--config: " + dir +
                                 " names a directory; give the path of a file "
                                 "in it"),
              std::string::npos)
        << directory.err;
  }
  EXPECT_FALSE(fs::exists(Path("new")));
}

// Catches the default configuration path ignoring XDG_CONFIG_HOME or not
// falling back to ~/.config when settings are kept.
TEST_F(CommandLineTest, DefaultConfigurationPathForKeptSettings) {
  env_["XDG_CONFIG_HOME"] = Path("xdg");
  const auto xdg = LvcamBare({"set", "--contrast", "5"});
  EXPECT_EXIT_CODE(xdg, 0);
  EXPECT_NE(xdg.out.find("saved configuration set 0 to " + Path("xdg/lumenvista/camera") + "a.txt"),
            std::string::npos)
      << xdg.out;
  EXPECT_FALSE(fs::exists(Path("home/.config")));

  env_["XDG_CONFIG_HOME"] = "";
  EXPECT_EXIT_CODE(LvcamBare({"set", "--contrast", "5"}), 0);
  EXPECT_TRUE(fs::is_regular_file(Path("home/.config/lumenvista/cameraa.txt")));

  env_["HOME"] = "";
  const auto r = LvcamBare({"list"});
  EXPECT_EXIT_CODE(r, 2);
  EXPECT_NE(r.err.find("give --config PATH"), std::string::npos) << r.err;
}

// The names and times of everything under `dir`.
std::map<std::string, fs::file_time_type> Tree(const std::string& dir) {
  std::map<std::string, fs::file_time_type> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    tree[entry.path().string()] = fs::last_write_time(entry.path());
  }
  return tree;
}

// Catches the commands that only look (list, info, histogram) and those
// whose settings last one run (grab, record) creating or rewriting
// configuration files, or failing when the configuration directory cannot
// be written: the library saves the current set at exit unless told not to.
TEST_F(CommandLineTest, CommandsThatKeepNothingWriteNoConfiguration) {
  REQUIRE_CAMERA();
  // An empty home; a configuration directory under a file, which nobody,
  // root included, can create.
  { std::ofstream(Path("file")) << "x"; }
  env_["XDG_CONFIG_HOME"] = Path("file/config");
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"list", "--json"},
      {"info"},
      {"info", "--json"},
      {"histogram", "-n", "1", "-o", Path("h.png")},
      {"grab", "-n", "1", "--gain", "40", "-o", Path("shots")},
      {"record", "-n", "2", "--contrast", "3", "-o", Path("clip.mkv")},
  };
  for (const auto& args : commands) {
    const auto r = LvcamBare(args);
    EXPECT_EXIT_CODE(r, 0);
  }
  EXPECT_TRUE(fs::is_empty(Path("home")));
  // With sets already there: neither the sets nor the current-set file
  // change.
  env_["XDG_CONFIG_HOME"] = "";
  ASSERT_EXIT_CODE(LvcamBare({"set", "--contrast", "4", "--save", "3"}), 0);
  const auto before = Tree(Path("home"));
  const std::string set = ReadFile(Path("home/.config/lumenvista/camerad.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& args : commands) {
    if (args[0] == "grab") {
      // A setting for one run stays out of the set.
      EXPECT_EXIT_CODE(LvcamBare({"grab", "-n", "1", "--gain", "77", "-o", Path("shots")}), 0);
    } else {
      EXPECT_EXIT_CODE(LvcamBare(args), 0);
    }
  }
  EXPECT_EQ(Tree(Path("home")), before);
  EXPECT_EQ(ReadFile(Path("home/.config/lumenvista/camerad.txt")), set);
}

}  // namespace
}  // namespace lvcam_test

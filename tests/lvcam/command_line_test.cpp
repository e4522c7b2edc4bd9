// lvcam's command line without frames: help, usage errors, exit codes, the
// configuration path and the output directory. Bad command lines are
// refused before the library is started, so none of these needs a camera.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

using CommandLineTest = LvcamTest;

// Catches a subcommand missing from the overview or a --help that fails,
// prints elsewhere than stdout or leaves options out.
TEST_F(CommandLineTest, HelpForTheProgramAndEverySubcommand) {
  const auto overview = LvcamBare({"--help"});
  EXPECT_EXIT_CODE(overview, 0);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"list", {"--config"}},
      {"info", {"--json", "--config"}},
      {"grab",
       {"--frames", "--resolution", "--roi", "--exposure", "--gain", "--auto-exposure", "--gamma",
        "--stretch", "--flip", "--flat-field-from-first", "--white-balance", "--every", "--out",
        "--formats", "--enlarge", "--timeout", "--config"}},
      {"set",
       {"--save", "--gamma-selection", "--contrast", "--saturation", "--channel-gain",
        "--ae-target", "--image-format", "--exposure", "--config"}},
      {"load", {"--config"}},
      {"preview", {"--frames", "--config"}},
      {"histogram", {"--out", "--frames", "--config"}},
  };
  for (const auto& [command, options] : expected) {
    EXPECT_NE(overview.out.find("  " + command + " "), std::string::npos) << command;
    const auto help = LvcamBare({command, "--help"});
    EXPECT_EXIT_CODE(help, 0);
    EXPECT_EQ(help.out.rfind("usage: lvcam " + command, 0), 0u) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;
    for (const auto& option : options) {
      EXPECT_NE(help.out.find(option), std::string::npos) << command << " " << option;
    }
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

// Catches an error that is ignored, reported with exit code 0 or 1, or
// described without naming what was wrong.
TEST_F(CommandLineTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  const UsageCase cases[] = {
      {{}, "usage: lvcam COMMAND"},
      {{"frob"}, "unknown command 'frob'"},
      {{"grab", "--bogus"}, "unknown option '--bogus'"},
      {{"grab", "-x"}, "unknown option '-x'"},
      {{"grab", "--frames"}, "option --frames needs a value"},
      {{"grab", "--frames", "abc"}, "--frames: 'abc' is not a whole number"},
      {{"grab", "--frames", "0"}, "--frames: 0 is outside 1.."},
      {{"grab", "--frames", "3", "--frames", "4"}, "--frames is given twice"},
      {{"grab", "--enlarge=yes"}, "--enlarge takes no value"},
      {{"grab", "--formats", "jpg,gif"}, "unknown format 'gif'"},
      {{"grab", "--flip", "4"}, "--flip: 4 is outside 0..3"},
      {{"grab", "--roi", "1,2,3"}, "--roi: '1,2,3' needs 4 comma-separated numbers"},
      {{"grab", "--roi", "-4,0,10,10"}, "x and y must not be negative"},
      {{"grab", "--stretch", "200,100"}, "0 <= LOW < HIGH <= 255"},
      {{"grab", "--gamma", "80,90"}, "needs 3 comma-separated numbers or one"},
      {{"grab", "--exposure", "fast"}, "--exposure: 'fast' is not a number"},
      {{"grab", "--auto-exposure", "maybe"}, "is neither on nor off"},
      {{"grab", "--auto-exposure", "on", "--exposure", "5"}, "--auto-exposure on"},
      {{"grab", "--every", "40"}, "--every 40 saves nothing in 30 frames"},
      {{"grab", "--timeout", "0"}, "--timeout: 0 is outside"},
      {{"grab", "extra"}, "unexpected argument 'extra'"},
      {{"list", "--json"}, "unknown option '--json'"},
      {{"set"}, "nothing to set"},
      {{"set", "--gamma", "80"}, "--gamma is not kept in configuration sets"},
      {{"set", "--save", "26"}, "--save: 26 is outside 0..25"},
      {{"set", "--image-format", "32"}, "bits other than"},
      {{"load"}, "which configuration set?"},
      {{"load", "x"}, "configuration set 'x' is not 0..25"},
      {{"load", "1", "2"}, "unexpected argument '2'"},
      {{"histogram", "--frames", "-1"}, "--frames: -1 is outside"},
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

// Catches a missing camera reported as success (or as a crash) by the
// commands that need one, while list still answers.
TEST_F(CommandLineTest, NoCameraIsExitThreeExceptForList) {
  env_["LUMENVISTA_SIM"] = "devices=0";
  for (const char* command : {"info", "grab", "histogram"}) {
    const auto r = Lvcam({command});
    EXPECT_EXIT_CODE(r, 3);
    EXPECT_NE(r.err.find("lvcam " + std::string(command) + ": no camera found"), std::string::npos)
        << r.err;
  }
  const auto set = Lvcam({"set", "--contrast", "4"});
  EXPECT_EXIT_CODE(set, 3);
  const auto list = Lvcam({"list"});
  EXPECT_EXIT_CODE(list, 0);
  EXPECT_NE(list.out.find("library  version "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("no camera found"), std::string::npos) << list.out;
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
  const auto config = LvcamBare({"list", "--config", Path("blocker/cfg/camera")});
  EXPECT_EXIT_CODE(config, 4);
  EXPECT_NE(config.err.find("cannot create the configuration directory"), std::string::npos)
      << config.err;
  const auto directory = LvcamBare({"list", "--config", Scratch()});
  EXPECT_EXIT_CODE(directory, 2);
  EXPECT_NE(directory.err.find("is a directory"), std::string::npos) << directory.err;
}

// Catches the default configuration path ignoring XDG_CONFIG_HOME, not
// falling back to ~/.config, or its directory not being created.
TEST_F(CommandLineTest, DefaultConfigurationDirectoryIsCreated) {
  env_["XDG_CONFIG_HOME"] = Path("xdg");
  EXPECT_EXIT_CODE(LvcamBare({"list"}), 0);
  EXPECT_TRUE(fs::is_directory(Path("xdg/lumenvista")));
  EXPECT_FALSE(fs::exists(Path("home/.config")));

  env_["XDG_CONFIG_HOME"] = "";
  EXPECT_EXIT_CODE(LvcamBare({"list"}), 0);
  EXPECT_TRUE(fs::is_directory(Path("home/.config/lumenvista")));

  env_["HOME"] = "";
  const auto r = LvcamBare({"list"});
  EXPECT_EXIT_CODE(r, 2);
  EXPECT_NE(r.err.find("give --config PATH"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lvcam_test

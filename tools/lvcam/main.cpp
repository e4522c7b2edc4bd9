// lvcam: the command-line client of the library. It uses only the public
// headers and the shared library, the way any application would.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "session.h"

namespace lvcam {
namespace {

// Written by BeginCommand and read through Verbose; false until a command has begun.
bool g_verbose = false;

// Shown in the footer of the program and of each command, so a new exit code needs its words only
// here. Example for the last entry: SIGINT is signal 2, which gives 130.
constexpr char kExitCodes[] =
    "Exit codes: 0 success, 1 the camera or library failed, 2 bad command line, 3 no camera,\n"
    "4 a file or directory could not be written, 5 no frame in time, 6 the camera was unplugged\n"
    "while it streamed or as its stream started, 128+N stopped by signal N.";

std::string VersionText() {
  return std::string("lvcam ") + LVCAM_VERSION + "\nlibrary " + LvVersion() +
         " (camera library version " + HdVersionInf(2) + ", " + HdVersionInf(1) + ")";
}

// CLI11 leaves what no option took in remaining(): lvcam's own words for it.
int RefuseExtras(const CLI::App& command) {
  const std::vector<std::string> extras = command.remaining();
  if (extras.empty()) return kExitOk;
  const std::string& first = extras.front();
  // A lone "-" and a dash followed by a digit, such as "-5", count as arguments; "-x" and "--foo"
  // count as options.
  const bool option = first.size() > 1 && first[0] == '-' && !(first[1] >= '0' && first[1] <= '9');
  return Fail(command.get_name(), kExitUsage,
              (option ? "unknown option '" : "unexpected argument '") + first + "' (see lvcam " +
                  command.get_name() + " --help)");
}

// Registers the commands, screens the first word by hand, lets CLI11 parse the rest and runs the
// one command it marked as parsed. The result is the process's exit code. Only the parse is
// guarded here: what a command throws while it runs goes on to main.
int Main(int argc, char** argv) {
  CLI::App program{"Drives the Lumenvista HD camera through its library.", "lvcam"};
  program.set_version_flag("--version", VersionText(),
                           "print the versions of lvcam and the library");
  program.footer(std::string("`lvcam COMMAND --help` describes a command's options.\n\n") +
                 kExitCodes);
  program.require_subcommand(1, 1);
  std::vector<std::unique_ptr<Command>> commands;
  for (auto make : {MakeListCommand, MakeInfoCommand, MakeGrabCommand, MakeRecordCommand,
                    MakeServeCommand, MakePreviewCommand, MakeHistogramCommand, MakeGetCommand,
                    MakeSetCommand, MakeLoadCommand}) {
    commands.push_back(make());
  }
  // Parallel to commands: apps[i] was registered by commands[i], and the last loop relies on that
  // to find what to run.
  std::vector<CLI::App*> apps;
  for (auto& command : commands) {
    CLI::App* app = command->Register(program);
    // Makes CLI11 keep unknown words instead of throwing, so RefuseExtras must look at them before
    // the command runs.
    app->allow_extras();
    // Below the command's own words, which its footer holds.
    const std::string details = app->get_footer();
    app->footer(details.empty() ? std::string(kExitCodes) : details + "\n\n" + kExitCodes);
    apps.push_back(app);
  }
  // Help that was not asked for goes to stderr with a usage error; --help prints to stdout and
  // succeeds.
  if (argc < 2) {
    std::fputs(program.help().c_str(), stderr);
    return kExitUsage;
  }
  // An empty word or a lone "-" passes both checks below and is left to the parser.
  const std::string_view first = argv[1];
  // Before any command only the program's own options count; CLI11 would
  // call a misspelt one a missing command.
  if (first.size() > 1 && first[0] == '-' && first != "--help" && first != "-h" &&
      first != "--version") {
    std::fprintf(stderr,
                 "lvcam: unknown option '%s' (lvcam takes --help and --version; the other "
                 "options follow a command: see lvcam --help)\n",
                 argv[1]);
    return kExitUsage;
  }
  if (!first.empty() && first[0] != '-') {
    bool known = false;
    for (const CLI::App* app : apps) known = known || app->get_name() == first;
    if (!known) {
      std::fprintf(stderr, "lvcam: unknown command '%s' (see lvcam --help)\n", argv[1]);
      return kExitUsage;
    }
  }
  try {
    program.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command it was asked of.
    for (const CLI::App* app : apps) {
      // With "lvcam grab --help" grab is already marked as parsed when the exception arrives; with
      // "lvcam --help" no command is, and the program's own help follows.
      if (app->parsed()) {
        std::fputs(app->help("lvcam").c_str(), stdout);
        return kExitOk;
      }
    }
    std::fputs(program.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // The help and version requests are ParseErrors too, so their handlers must stay above this
    // one, or they would be reported as mistakes.
    std::string where = "lvcam";
    std::string help = "lvcam --help";
    for (const CLI::App* app : apps) {
      if (app->parsed()) {
        where += " " + app->get_name();
        help = "lvcam " + app->get_name() + " --help";
      }
    }
    std::fprintf(stderr, "%s: %s (see %s)\n", where.c_str(), e.what(), help.c_str());
    return kExitUsage;
  }
  for (size_t i = 0; i < apps.size(); ++i) {
    if (!apps[i]->parsed()) continue;
    if (int e = RefuseExtras(*apps[i]); e != kExitOk) return e;
    return commands[i]->Run();
  }
  // Not normally reached: parse throws when no command is given, since exactly one is required.
  return kExitUsage;
}

}  // namespace

void BeginCommand(const CommonOptions& options) {
  // Quiet wins when both options are given.
  g_verbose = options.verbose && !options.quiet;
  SetQuiet(options.quiet);
}

bool Verbose() {
  return g_verbose;
}

}  // namespace lvcam

// The last stop for exceptions, such as one from a filesystem call without an error code: they
// become a message and a failure code instead of ending in std::terminate.
int main(int argc, char** argv) {
  try {
    return lvcam::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lvcam: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "lvcam: unexpected failure\n");
  }
  return lvcam::kExitFailure;
}

// lvcam: the command-line client of the library. It uses only the public
// header and the shared library, the way any application would.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "commands.h"

namespace lvcam {
namespace {

constexpr OptionSpec kCommon[] = {
    {"config", "PATH", "configuration file (default ~/.config/lumenvista/camera)"},
    {"help", "", "show this help"},
};

const Command kCommands[] = {
    {kListCommand, RunList},           {kInfoCommand, RunInfo},
    {kGrabCommand, RunGrab},           {kSetCommand, RunSet},
    {kLoadCommand, RunLoad},           {kPreviewCommand, RunPreview},
    {kHistogramCommand, RunHistogram},
};

void PrintOverview(std::FILE* out) {
  std::fprintf(out,
               "usage: lvcam COMMAND [options]\n\n"
               "Drives the Lumenvista HD camera through its library.\n\ncommands:\n");
  for (const auto& command : kCommands) {
    std::fprintf(out, "  %-10.*s %.*s\n", static_cast<int>(command.spec.name.size()),
                 command.spec.name.data(), static_cast<int>(command.spec.summary.size()),
                 command.spec.summary.data());
  }
  std::fprintf(out,
               "\n`lvcam COMMAND --help` describes a command's options.\n\n"
               "exit codes: 0 success, 1 the camera or library failed, 2 bad command line,\n"
               "3 no camera, 4 a file or directory could not be written, 5 no frame in time,\n"
               "6 the camera was unplugged while it streamed, 128+N stopped by signal N.\n");
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    PrintOverview(stderr);
    return kExitUsage;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintOverview(stdout);
    return kExitOk;
  }
  for (const auto& command : kCommands) {
    if (command.spec.name != first) continue;
    ParsedOptions options;
    std::string error;
    if (!ParseOptions(command.spec, std::span<char* const>(argv + 2, argc - 2), &options, &error)) {
      std::fprintf(stderr, "lvcam %s: %s (see lvcam %s --help)\n", argv[1], error.c_str(), argv[1]);
      return kExitUsage;
    }
    if (options.Has("help")) {
      std::fputs(CommandHelp(command.spec).c_str(), stdout);
      return kExitOk;
    }
    return command.run(options);
  }
  std::fprintf(stderr, "lvcam: unknown command '%s' (see lvcam --help)\n", argv[1]);
  return kExitUsage;
}

}  // namespace

std::span<const OptionSpec> CommonOptions() {
  return kCommon;
}
std::span<const Command> Commands() {
  return kCommands;
}

}  // namespace lvcam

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

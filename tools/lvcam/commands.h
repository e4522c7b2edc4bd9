// The subcommands. Each has its option table and a Run function that takes
// the arguments after its name and returns the process exit code.
#pragma once

#include <span>

#include "cli.h"

namespace lvcam {

// --config and --help, which every subcommand takes.
std::span<const OptionSpec> CommonOptions();

struct Command {
  const CommandSpec& spec;
  int (*run)(const ParsedOptions& options);
};

std::span<const Command> Commands();

extern const CommandSpec kListCommand;
extern const CommandSpec kInfoCommand;
extern const CommandSpec kGrabCommand;
extern const CommandSpec kSetCommand;
extern const CommandSpec kLoadCommand;
extern const CommandSpec kPreviewCommand;
extern const CommandSpec kHistogramCommand;

int RunList(const ParsedOptions& options);
int RunInfo(const ParsedOptions& options);
int RunGrab(const ParsedOptions& options);
int RunSet(const ParsedOptions& options);
int RunLoad(const ParsedOptions& options);
int RunPreview(const ParsedOptions& options);
int RunHistogram(const ParsedOptions& options);

}  // namespace lvcam

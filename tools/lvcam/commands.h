// The subcommands. Each adds itself and its options to the program's
// command line and runs when it was the one given, returning the process
// exit code.
#pragma once

#include <memory>

#include "cli.h"

namespace lvcam {

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand with its options to `program`.
  virtual CLI::App* Register(CLI::App& program) = 0;
  virtual int Run() = 0;
};

std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakeGetCommand();
std::unique_ptr<Command> MakeGrabCommand();
std::unique_ptr<Command> MakeRecordCommand();
std::unique_ptr<Command> MakeServeCommand();
std::unique_ptr<Command> MakeSetCommand();
std::unique_ptr<Command> MakeLoadCommand();
std::unique_ptr<Command> MakePreviewCommand();
std::unique_ptr<Command> MakeHistogramCommand();

// Applies --verbose and --quiet for the run.
void BeginCommand(const CommonOptions& options);
bool Verbose();

}  // namespace lvcam

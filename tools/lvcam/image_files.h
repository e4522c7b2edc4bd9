// Picture files: the output directory, and checking that the files the
// library was asked for came out (its save functions report success
// whether or not a file was written), under the names the user asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output_names.h"

namespace lvcam {

// Proves that a file can be made in `dir`, which is created when missing
// if `create` (the user named it as a directory); otherwise it must exist:
// the directory of a file name is not made on a guess, as a misspelt one
// would be. `hint` follows the message of a missing one. kExitOk or
// kExitFiles after a message.
int PrepareOutputDirectory(std::string_view command, const std::string& dir, bool create = true,
                           std::string_view hint = {});

// Each file must exist and not be empty; one the library wrote under
// another name than the one wanted (".jpeg", ".PNG") is renamed. Appends
// the names to `written`. kExitOk or kExitFiles after a message naming
// the first one missing.
int CheckWritten(std::string_view command, const std::vector<OutputNames::File>& files,
                 std::vector<std::string>* written);

// Why a file of `bytes` bytes cannot be written in `dir` now, found by
// writing one (and removing it): "No space left on device", "Read-only
// file system", ... Empty when it can. The library's results say only
// that a file could not be written.
std::string WriteProblem(const std::string& dir, size_t bytes);

// Removes the files so that a stale one cannot pass for a new one.
void RemoveFiles(const std::vector<OutputNames::File>& files);

}  // namespace lvcam

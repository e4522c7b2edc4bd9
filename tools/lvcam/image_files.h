// Picture files: the output directory, the names the library will give
// them, and checking that they were written (the library's save functions
// report success whether or not a file came out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lvcam {

// Creates `dir` when missing and proves that a file can be made in it.
// kExitOk or kExitFiles after a message.
int PrepareOutputDirectory(std::string_view command, const std::string& dir);

// base + ".jpg" ... for each format bit, in the order the library writes.
std::vector<std::string> FilesFor(const std::string& base, int32_t formatBits);

// Each file must exist and not be empty. Appends them to `written`.
// kExitOk or kExitFiles after a message naming the first one missing.
int CheckWritten(std::string_view command, const std::vector<std::string>& files,
                 std::vector<std::string>* written);

// Removes the files so that a stale one cannot pass for a new one.
void RemoveFiles(const std::vector<std::string>& files);

}  // namespace lvcam

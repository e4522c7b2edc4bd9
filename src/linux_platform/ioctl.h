// The one way the Linux platform talks to a device node, and how it names
// what went wrong.
#pragma once

#include <string>
#include <string_view>

namespace lv::platform {
class DebugOutput;
}

namespace lv::platform::linuxos {

// The request on `fd`, repeated when a signal interrupts it: 0 (or the
// request's own non-negative result), or -errno.
int Ioctl(int fd, unsigned long request, void* argument);

// What answers Ioctl's requests in the system's place: a device played by
// a test or a fuzz target, which answers as Ioctl does (0 or -errno).
// Null gives the requests back to the system. Set it while no other thread
// makes requests.
using IoctlHandler = int (*)(int fd, unsigned long request, void* argument);
void SetIoctlHandler(IoctlHandler handler);

// "Unable to <what> on <node>: <strerror>" for a -errno result.
std::string Failure(std::string_view what, std::string_view node, int result);

// A failure the user must see (standard error), once per text.
void Report(const std::string& text);
// Whether LUMENVISTA_DEBUG asks for the debug output (set, not empty).
bool DebugWanted();
// A failure of a step that is tried and may fail: on standard error when
// the debug output is asked for, or to the output SetTraceOutput gave.
void Trace(const std::string& text);
// Sends traces to `debug` (when it is read) instead; null: back to
// standard error. For tests, as SetIoctlHandler.
void SetTraceOutput(DebugOutput* debug);

// The message for a node the user may not open, naming the fix; shown
// once per node on standard error.
void ReportNoAccess(const std::string& node);

}  // namespace lv::platform::linuxos

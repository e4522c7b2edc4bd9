// The probe mode of the suite's program (see probe.cpp).
#pragma once

namespace lvgst_test {

// Runs the pipeline of `argv` (argv[1] is "--probe") and prints what the
// sink saw. 0 when it ran, whatever it saw; 2 for a pipeline it cannot make.
int RunProbe(int argc, char** argv);

}  // namespace lvgst_test

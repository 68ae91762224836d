// Start-up: the data folder, the local database and the process's main road.
#pragma once

namespace vantrel {

// The process's entry: builds the shared state and hands control to the shell until the
// application exits. Answers the process's exit code.
int run(int argc, char** argv);

}  // namespace vantrel

// The process's entry: start-up of the whole application.
#pragma once

namespace vantrel {

// Builds the shared state and hands control to the shell until the application exits.
// Answers the process's exit code.
int run(int argc, char** argv);

}  // namespace vantrel

// A call from the page that came through the window's module of the web process
// (web_process/page_channel.cpp): its long texts arrive in a memory file whose descriptor the
// web process hands over. The file's sizes are the web process's word and are checked here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/result.h"
#include "shell/http_bridge.h"

namespace vantrel::shell {

struct PipedCall {
    double id = 0;
    std::string name;
    std::uint64_t rest_size = 0;  // the JSON text of the other arguments
    std::vector<std::pair<std::string, std::uint64_t>> texts;  // each long text: key and size
    int fd = -1;  // the memory file: rest's bytes, then each text's
};

// At most what the loopback bridge takes as a body: the module sends larger calls as script
// messages.
constexpr std::uint64_t kPipedLimit = HttpBridge::kBodyLimit;

// The arguments of a piped call: the other arguments' JSON text, and the long texts apart. The
// file must hold exactly the sizes given, in all at most kPipedLimit bytes.
Result<ArgsText> read_piped_args(const PipedCall& call);

}  // namespace vantrel::shell

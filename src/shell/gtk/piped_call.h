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

// One long argument in the memory file: a text, or a file's bytes, which are read as a browser
// reads a file as text (a UTF-8 byte-order mark dropped, each invalid sequence replaced by
// U+FFFD).
struct PipedText {
    std::string key;
    std::uint64_t size = 0;
    bool file = false;
};

struct PipedCall {
    double id = 0;
    std::string name;
    std::uint64_t rest_size = 0;  // the JSON text of the other arguments
    std::vector<PipedText> texts;
    int fd = -1;  // the memory file: rest's bytes, then each text's
};

// At most what the loopback bridge takes as a body (as a file's body for a call that holds a
// file): the module sends larger calls as script messages.
constexpr std::uint64_t kPipedLimit = HttpBridge::kBodyLimit;
constexpr std::uint64_t kPipedFileLimit = HttpBridge::kFileLimit;

// The arguments of a piped call: the other arguments' JSON text, and the long texts apart. The
// file must hold exactly the sizes given, in all at most kPipedLimit bytes (kPipedFileLimit
// when one of them is a file).
Result<ArgsText> read_piped_args(const PipedCall& call);

}  // namespace vantrel::shell

// Streaming SHA-256 of large files: OpenSSL's EVP digest on Linux, the system's BCrypt on
// Windows (both several times faster than the portable one of libsodium).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // 64 lower-case hexadecimal digits; the digest is finished and takes no more bytes.
    std::string hex_final();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// The digest of everything read through `pin` from where it stands, 64 lower-case hexadecimal
// digits; the system's message when a read fails.
Result<std::string> sha256_hex(platform::PinnedFile& pin);

}  // namespace vantrel

// Streaming SHA-256 of large files: OpenSSL's EVP digest on Linux, the system's BCrypt on
// Windows (both several times faster than the portable one of libsodium).
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

}  // namespace vantrel

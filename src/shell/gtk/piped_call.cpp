#include "shell/gtk/piped_call.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text.h"

namespace vantrel::shell {

namespace {

constexpr std::size_t kStep = std::size_t(2) << 20;

// The text is reserved whole and filled in steps, each zeroed just before it is read into while
// it is still in the processor's cache.
bool read_exactly(int fd, std::uint64_t& at, std::string& into, std::uint64_t size) {
    into.reserve(size);
    while (into.size() < size) {
        std::uint64_t done = into.size();
        into.resize(std::min<std::uint64_t>(size, done + kStep));
        while (done < into.size()) {
            const ssize_t n = pread(fd, into.data() + done, into.size() - done, off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::uint64_t(n);
        }
    }
    at += size;
    return true;
}

}  // namespace

Result<ArgsText> read_piped_args(const PipedCall& call) {
    const auto unreadable = [] {
        return fail(std::string("No se pudieron leer los argumentos de la llamada."));
    };
    struct stat st {};
    if (fstat(call.fd, &st) != 0 || !S_ISREG(st.st_mode)) return unreadable();
    const auto file = std::uint64_t(st.st_size);
    const bool has_file =
        std::any_of(call.texts.begin(), call.texts.end(), [](const auto& t) { return t.file; });
    if (file > (has_file ? kPipedFileLimit : kPipedLimit) || call.rest_size > file) {
        return unreadable();
    }
    std::uint64_t total = call.rest_size;
    for (const auto& [key, size, is_file] : call.texts) {
        if (size > file - total) return unreadable();
        total += size;
    }
    if (total != file) return unreadable();
    std::uint64_t at = 0;
    ArgsText args;
    if (!read_exactly(call.fd, at, args.json, call.rest_size)) return unreadable();
    for (const auto& [key, size, is_file] : call.texts) {
        std::string text;
        if (!read_exactly(call.fd, at, text, size)) return unreadable();
        if (is_file) {
            if (!text::is_valid_utf8(text)) text = text::utf8_lossy(text);
            if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        }
        args.texts.emplace_back(key, std::move(text));
    }
    return args;
}

}  // namespace vantrel::shell

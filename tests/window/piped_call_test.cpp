// The window's reading of a call's memory file, whose sizes come from the web process.
#include <gtest/gtest.h>

#ifdef VANTREL_HAS_WINDOW

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

#include "shell/gtk/piped_call.h"

namespace vantrel::shell {
namespace {

class MemoryFile {
  public:
    explicit MemoryFile(const std::string& bytes, std::uint64_t size = 0)
        : fd_(memfd_create("test-call", MFD_CLOEXEC)) {
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        if (size > bytes.size()) {
            EXPECT_EQ(ftruncate(fd_, off_t(size)), 0);
        }
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

PipedCall call_of(int fd, std::uint64_t rest, std::vector<PipedText> texts) {
    PipedCall c;
    c.id = 1;
    c.name = "bench_import";
    c.rest_size = rest;
    c.texts = std::move(texts);
    c.fd = fd;
    return c;
}

TEST(PipedCall, ReadsTheRestAndEachTextAtTheirSizes) {
    const std::string rest = R"({"id":7})";
    const std::string csv = "FrameTime\n1.5\n\"\\";
    MemoryFile file(rest + csv + "ab");
    auto args = read_piped_args(call_of(file.fd(), rest.size(), {{"csv", csv.size()}, {"x", 2}}));
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(args->json, rest);
    ASSERT_EQ(args->texts.size(), 2u);
    EXPECT_EQ(args->texts[0], std::make_pair(std::string("csv"), csv));
    EXPECT_EQ(args->texts[1], std::make_pair(std::string("x"), std::string("ab")));
}

TEST(PipedCall, AFilesBytesAreReadAsTheBrowserReadsTheFileAsText) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"valid", "FrameTime\n1,5\n", "FrameTime\n1,5\n"},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "FrameTime\n",
         "FrameTime\n"},
        {"an invalid byte", "Frame\xFFTime\n", "Frame\xEF\xBF\xBDTime\n"},
        {"a sequence cut at the end", "FrameTime\xC3", "FrameTime\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string rest = R"({"id":7})";
        MemoryFile file(rest + c.bytes + "\xEF\xBB\xBF");
        auto args = read_piped_args(
            call_of(file.fd(), rest.size(), {{"csv", c.bytes.size(), true}, {"x", 3}}));
        ASSERT_TRUE(args.ok()) << c.what << ": " << args.error();
        ASSERT_EQ(args->texts.size(), 2u) << c.what;
        EXPECT_EQ(args->texts[0].second, c.text) << c.what;
        // A text is taken as it came.
        EXPECT_EQ(args->texts[1].second, "\xEF\xBB\xBF") << c.what;
    }
}

TEST(PipedCall, SizesThatAreNotTheFilesAreRefused) {
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    const std::string bytes = R"({"id":7})"
                              "0123456789";
    const struct {
        const char* what;
        std::uint64_t rest;
        std::vector<PipedText> texts;
    } cases[] = {
        {"more than the file", 8, {{"csv", 11}}},
        {"less than the file", 8, {{"csv", 9}}},
        {"a rest beyond the file", kHuge, {}},
        {"sizes that wrap around", 8, {{"csv", kHuge}, {"x", 11}}},
        {"no texts for the bytes", 8, {}},
    };
    for (const auto& c : cases) {
        MemoryFile file(bytes);
        auto args = read_piped_args(call_of(file.fd(), c.rest, c.texts));
        ASSERT_FALSE(args.ok()) << c.what;
        EXPECT_EQ(args.error(), "No se pudieron leer los argumentos de la llamada.") << c.what;
    }
}

TEST(PipedCall, OnlyARegularFileWithinTheLimit) {
    // Over the limit, even when the sizes add up (a sparse file costs nothing to send).
    MemoryFile large("{}", kPipedLimit + 1);
    EXPECT_FALSE(read_piped_args(call_of(large.fd(), 2, {{"csv", kPipedLimit - 1}})).ok());
    MemoryFile at_limit("{}", kPipedLimit);
    EXPECT_TRUE(read_piped_args(call_of(at_limit.fd(), 2, {{"csv", kPipedLimit - 2}})).ok());
    // A file's bytes may go up to the file limit, not beyond it.
    EXPECT_TRUE(read_piped_args(call_of(large.fd(), 2, {{"csv", kPipedLimit - 1, true}})).ok());
    MemoryFile over_file("{}", kPipedFileLimit + 1);
    EXPECT_FALSE(
        read_piped_args(call_of(over_file.fd(), 2, {{"csv", kPipedFileLimit - 1, true}})).ok());
    // A pipe has no size to check; a closed descriptor has nothing.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_FALSE(read_piped_args(call_of(ends[0], 0, {})).ok());
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(read_piped_args(call_of(-1, 0, {})).ok());
}

}  // namespace
}  // namespace vantrel::shell

#endif

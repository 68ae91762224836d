/*
 * Reads and replaces JSON files under a lock that other processes respect too. load_json takes it
 * shared; update_json holds it exclusively from the read to the rename, so no update made through
 * it is lost in between.
 */
#include "platform/simwin/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vantrel::simwin {

namespace {

// Locks a ".lock" file beside the data, because each write renames a new file over the data file
// and a lock on the old one would no longer keep others out. Closing the descriptor releases it.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& file, int op) {
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, op) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_ = -1;
};

nlohmann::json read_doc(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nlohmann::json::object();
    return j;
}

}  // namespace

void write_file_atomic(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    // In the same folder, so that the rename stays within one file system.
    const auto tmp = file.string() + ".tmp." + std::to_string(::getpid());
    {
        // The block closes the stream, and so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::filesystem::rename(tmp, file);
}

nlohmann::json load_json(const std::filesystem::path& file) {
    FileLock lock(file, LOCK_SH);
    return read_doc(file);
}

void update_json(const std::filesystem::path& file,
                 const std::function<void(nlohmann::json&)>& change) {
    std::filesystem::create_directories(file.parent_path());
    FileLock lock(file, LOCK_EX);
    nlohmann::json doc = read_doc(file);
    // `change` must not load or update the same file: that would open the lock a second time and
    // wait for itself forever. If it throws, nothing is written.
    change(doc);
    write_file_atomic(file, doc.dump(1));
}

}  // namespace vantrel::simwin

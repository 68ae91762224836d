// The installers downloaded and verified in this process: the one list `driver_launch` starts
// from, behind a lock of its own, held only to replace, append, find or copy an entry.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct VerifiedDownload {
    std::filesystem::path path;  // the resolved path of the trusted file
    std::string vendor;          // the vendor its address named
    std::string sha256;
    std::string url;  // the address it was downloaded from
};

class VerifiedDownloads {
  public:
    // Replaces any entry of the same path (compared as paths) and appends this one.
    void remember(VerifiedDownload d) {
        std::lock_guard lock(mutex_);
        std::erase_if(list_, [&](const VerifiedDownload& e) { return e.path == d.path; });
        list_.push_back(std::move(d));
    }
    // A copy of the first entry of that path.
    std::optional<VerifiedDownload> find(const std::filesystem::path& path) const {
        std::lock_guard lock(mutex_);
        for (const auto& e : list_) {
            if (e.path == path) return e;
        }
        return std::nullopt;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return list_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<VerifiedDownload> list_;
};

}  // namespace vantrel

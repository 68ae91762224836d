// Files of the simulated machine's state: JSON documents read and replaced whole, with an
// exclusive lock between processes (tests change the state while Vantrel runs).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace vantrel::simwin {

// The document, or an empty object when the file is missing or unreadable.
nlohmann::json load_json(const std::filesystem::path& file);
// Reads, changes and writes back the document under the lock; the write is atomic (a new file
// renamed over the old one).
void update_json(const std::filesystem::path& file,
                 const std::function<void(nlohmann::json&)>& change);
void write_file_atomic(const std::filesystem::path& file, const std::string& bytes);

}  // namespace vantrel::simwin

// One large piece of work (a frame log of a hundred megabytes) cut into parts that run on
// several cores at once.
#pragma once

#include <cstddef>
#include <functional>

namespace vantrel {

// How many parts `size` units of work are cut into: one per `per_part` units, at most one per
// core and at most 16, at least one.
std::size_t parallel_parts(std::size_t size, std::size_t per_part);

// Runs work(0) to work(parts - 1) at once, the first on the calling thread and the others on one
// set of worker threads kept for every call (the caller takes those no worker has taken yet), and
// returns when all have ended. A part may itself call run_parts.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

}  // namespace vantrel

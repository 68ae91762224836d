// The health verdict of one telemetry sample.
#pragma once

#include "state/snapshot.h"

namespace vantrel {

// The verdict from the sample's temperatures, throttling and memory.
Health score_health(const Snapshot& s);

}  // namespace vantrel

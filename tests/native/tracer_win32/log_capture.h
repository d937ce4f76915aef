// The tracer's debug log for programs without an interpreter: lines are kept
// in memory while capture is on.
#pragma once

#include <string>
#include <vector>

namespace logcapture {

void Start();  // every category
void Stop();
const std::vector<std::string>& Lines();

}  // namespace logcapture

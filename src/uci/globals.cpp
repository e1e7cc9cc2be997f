#include "uci/limits.h"
#include "uci/options.h"

namespace tarq {

EngineOptions Options;
SearchLimits Limits;
std::atomic<bool> stopFlag{false};
std::atomic<bool> ponderWaitFlag{false};
std::atomic<bool> outputEnabled{true};

void resetOptions() { Options = EngineOptions(); }

}  // namespace tarq

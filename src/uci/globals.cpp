#include "threads/pool.h"
#include "uci/limits.h"
#include "uci/options.h"

namespace tarq {

EngineOptions Options;
SearchLimits& Limits = PoolContext.limits;
std::atomic<bool>& stopFlag = PoolContext.stop;
std::atomic<bool>& ponderWaitFlag = PoolContext.ponderWait;
std::atomic<bool>& outputEnabled = PoolContext.output;

void resetOptions() { Options = EngineOptions(); }

}  // namespace tarq

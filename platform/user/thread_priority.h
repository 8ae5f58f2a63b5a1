// Raises the calling thread's scheduling priority by the two steps a "highest" thread gets
// above normal. Without the right to lower its nice value the thread keeps its priority; the
// result says which happened.
#pragma once

namespace nvc {

bool RaiseCurrentThreadPriority();

}  // namespace nvc

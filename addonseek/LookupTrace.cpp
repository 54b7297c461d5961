// The per-thread lookup observer.
#include "addonseek/LookupTrace.h"

namespace addonseek {

namespace {
// Holds one observer pointer per thread; TraceScope saves the previous pointer and puts it back,
// so nested scopes must end in reverse order.
thread_local LookupTrace* t_trace = nullptr;
}

LookupTrace* currentTrace()
{
    return t_trace;
}

TraceScope::TraceScope(LookupTrace* trace) : previous_(t_trace)
{
    t_trace = trace;
}

TraceScope::~TraceScope()
{
    t_trace = previous_;
}

void traceNote(int depth, const std::string& line)
{
    if (t_trace)
        t_trace->note(depth, line);
}

} // namespace addonseek

// An optional observer of the lookup's steps, for the administrator's check tool: each
// decision (a file read, a rule applied, a candidate accepted or refused) is described in
// one line. Without an observer (the library's own calls) nothing is produced.
#pragma once

#include <string>

namespace addonseek {

class LookupTrace {
public:
    virtual ~LookupTrace() = default;
    // `depth` indents the line under the step it belongs to.
    virtual void note(int depth, const std::string& line) = 0;
};

// The observer of the calling thread, or null.
LookupTrace* currentTrace();

// Installs an observer for the calling thread while the scope lives.
class TraceScope {
public:
    explicit TraceScope(LookupTrace* trace);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    LookupTrace* previous_;
};

// Reports one line when an observer is installed.
void traceNote(int depth, const std::string& line);

} // namespace addonseek

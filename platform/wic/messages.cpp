// The per-thread message logs of the imaging layer and libtiff's process-wide handlers.
#include "platform/wic/messages.h"

#include <tiffio.h>

#include <cstdio>
#include <mutex>

namespace wic {

namespace {

// Collects library messages in the innermost MessageLog of the calling thread. The constructor
// makes a log current and the destructor restores the one before, so logs have to be destroyed on
// their own thread in reverse order of creation. libtiff's handlers end in reportMessage, which
// trims the line and adds it; on a thread without a log they pass the message to the handlers
// installed before them.
thread_local MessageLog* current = nullptr;

TIFFErrorHandler previousError = nullptr;
TIFFErrorHandler previousWarning = nullptr;

void routeTiff(const char* kind, TIFFErrorHandler previous, const char* module, const char* fmt, va_list ap)
{
    if (current) {
        std::string text = formatMessage(fmt, ap);
        if (module && *module)
            text = std::string(module) + ": " + text;
        reportMessage(kind, text);
        return;
    }
    if (previous)
        previous(module, fmt, ap);
}

void tiffError(const char* module, const char* fmt, va_list ap)
{
    routeTiff("libtiff", previousError, module, fmt, ap);
}

void tiffWarning(const char* module, const char* fmt, va_list ap)
{
    routeTiff("libtiff warning", previousWarning, module, fmt, ap);
}

void installProcessHandlers()
{
    static std::once_flag once;
    // A second run would store tiffError as its own predecessor, and a message without a log would
    // then recurse without end.
    std::call_once(once, [] {
        previousError = TIFFSetErrorHandler(tiffError);
        previousWarning = TIFFSetWarningHandler(tiffWarning);
    });
}

} // namespace

MessageLog::MessageLog() : outer_(current)
{
    installProcessHandlers();
    current = this;
}

MessageLog::~MessageLog()
{
    current = outer_;
}

void MessageLog::add(const std::string& text)
{
    // A library that repeats itself row after row is kept to one line; the log stays small.
    if (!messages_.empty() && messages_.back() == text)
        return;
    // A full log still takes the newest text in its last place: what was said last is what
    // a failure is reported with.
    if (messages_.size() < 64)
        messages_.push_back(text);
    else
        messages_.back() = text;
}

bool reportMessage(const char* library, const std::string& text)
{
    if (!current)
        return false;
    std::string line = library ? std::string(library) + ": " + text : text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    current->add(line);
    return true;
}

std::string formatMessage(const char* format, va_list args)
{
    if (!format)
        return std::string();
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    // Works on a copy so that args stays usable by the caller; text beyond 1023 characters is cut
    // off.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    return std::string(buffer);
}

} // namespace wic

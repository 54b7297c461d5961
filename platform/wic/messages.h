// What the codec libraries say while a picture is decoded. libpng, libjpeg, libtiff and giflib
// report warnings and errors through handlers; every handler of this layer hands its text to
// reportMessage, which keeps it in the innermost MessageLog of the calling thread. Without a
// log on the thread the text is dropped: nothing of this layer writes to stderr.
//
// libtiff's process-wide handlers (used by readers outside this layer that share the library,
// such as Qt's TIFF plugin) are routed here too once a MessageLog has been made; on threads
// without a log they go on to whatever handler was installed before.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace wic {

class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Texts in the order they came, each "library: text" (repeats of the last text are kept once).
    const std::vector<std::string>& messages() const { return messages_; }
    void add(const std::string& text);

private:
    std::vector<std::string> messages_;
    MessageLog* outer_;
};

// Keeps "library: text" in the calling thread's innermost log; false when there is none.
bool reportMessage(const char* library, const std::string& text);
// printf-style formatting of a library's message into a string (at most 1 KiB).
std::string formatMessage(const char* format, va_list args);

} // namespace wic

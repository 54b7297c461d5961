// A libjpeg error manager that leaves through a jump instead of ending the process, for the
// JPEG sources of this folder (it needs libjpeg's header). Whoever calls the library sets
// the jump with setjmp(err.jump) first; the jump skips destructors in the frames it leaves.
#pragma once

#include <csetjmp>
#include <cstring>
#include <cstdio>

#include <jpeglib.h>

namespace wic {

struct JpegJumpError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

inline void jpegJumpExit(j_common_ptr c)
{
    longjmp(reinterpret_cast<JpegJumpError*>(c->err)->jump, 1);
}

inline void ignoreJpegMessage(j_common_ptr, int) {}

// err cleared and set up to jump on errors, with `message` taking warnings and traces (none
// kept by default); the manager to set as the (de)compression's err.
inline jpeg_error_mgr* jumpingJpegErrors(JpegJumpError* err, void (*message)(j_common_ptr, int) = ignoreJpegMessage)
{
    std::memset(err, 0, sizeof *err);
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jpegJumpExit;
    err->pub.emit_message = message;
    return &err->pub;
}

} // namespace wic

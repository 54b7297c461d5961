// Export macro of libimgkit.so: everything is hidden unless marked.
#pragma once

#define IMGKIT_EXPORT __attribute__((visibility("default")))

// Read-only file mappings that survive their file being shortened by another program.
//
// A page of a shared file mapping that lies past the file's new end raises SIGBUS when it is
// touched. A guarded mapping is registered with a process-wide SIGBUS handler: a fault inside
// it replaces the mapping from the faulting page to its end by zero pages and marks the
// mapping cut, so the reader goes on over zeros and its owner, asking cut() afterwards, fails
// the read instead of the process dying. Faults outside every guarded mapping go to the
// handler that was installed before (or kill the process as the default action does).
#pragma once

#include <cstddef>

namespace sys {

// Maps length bytes of fd read-only and guards them; null (errno set) when the mapping cannot
// be made. At most a fixed number of mappings are guarded at once; beyond that, null with
// errno EMFILE (the caller then reads the file instead).
void* mapGuarded(int fd, size_t length, int* slot);
// Whether a fault was caught inside the guarded mapping of slot since it was made.
bool mappingCut(int slot);
// Ends the guard of slot and unmaps the region.
void unmapGuarded(void* region, size_t length, int slot);

} // namespace sys

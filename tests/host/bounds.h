// What a host test can bound. The test program's own allocation functions (operator new and
// delete) count the bytes it holds through them and can be told to refuse, so that a test
// sees what an operation does when memory runs out and how much memory a walk keeps; and a
// call can be run on a small stack, where a recursion as deep as a tree cannot hide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace testalloc {

// From now on the next `after` allocations of this thread succeed and every one after them is
// refused (std::bad_alloc, or null for the nothrow forms) until Allow().
void RefuseAfter(uint64_t after);
// As RefuseAfter, but only the one allocation after them is refused; the later ones succeed.
void RefuseOneAfter(uint64_t after);
void Allow();
// Whether an allocation was refused since the last RefuseAfter.
bool Refused();

// Bytes held through operator new, and the most held since ResetPeak().
int64_t LiveBytes();
int64_t PeakBytes();
void ResetPeak();

// Runs f on a thread of its own whose stack holds `bytes`, and waits for it; false when no
// such thread could be had.
bool RunOnStack(size_t bytes, const std::function<void()>& f);

}  // namespace testalloc

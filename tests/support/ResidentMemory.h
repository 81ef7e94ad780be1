#pragma once

namespace test {

// Resident private memory of the process in kB that no file backs: the
// heap, the allocator's other arenas, thread stacks and what the GL driver
// maps for itself. Pages of libraries (their code, and the data their
// loading relocated) are left out: they come with the first use of a
// library and stay as long as it is loaded.
long ResidentAnonymousKb();

} // namespace test

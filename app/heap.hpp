#pragma once
// How the program's heap is laid out, set once before any other thread runs.

namespace velto::heap {

// Puts every thread's allocations in one heap and backs that heap with
// transparent huge pages where the system offers them on request: a large
// listing is decoded into tens of megabytes of records on the reader thread,
// and touching them four kilobytes at a time costs more than reading the JSON.
// Does nothing where the allocator is not glibc's (sanitizer builds).
void use_huge_pages();

}  // namespace velto::heap

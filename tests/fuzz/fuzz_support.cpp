// Shared by every fuzz target: the debug log keeps its entries in memory instead of appending each
// one to an HTML page, so a damaged input that logs a warning per byte costs no file I/O.

#include "no/debug.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    no::debug::set_html_pages(false);
    return 0;
}

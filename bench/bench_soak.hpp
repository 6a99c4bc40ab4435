#pragma once

#include <chrono>

// count bots play for the given time; the server is killed (SIGKILL) at a third and at two thirds
// of it and started again on the same database. 0 when every item and coin is accounted for, 2
// when not, 1 when the server did not start. Run from build/bin.
int soak(std::chrono::seconds duration, int count);

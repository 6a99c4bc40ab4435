#pragma once

// The tick keeps time for everyone: 60 times a second it must finish within a few milliseconds.
// The server's other threads (the network thread, the login and storage workers) do bulk work that
// may wait a moment. Each of them calls this once when it starts: it keeps its full share of the
// processor (its nice value does not change, so a busy machine does not starve it) but no longer
// takes the core of a running tick the moment it wakes; it waits for the tick's time slice
// instead. Without it, the tick's own wake-up calls (a send, a save) put the woken thread on the
// tick's core ahead of the tick, which then waited for milliseconds of the other thread's writes.
void become_background_thread();

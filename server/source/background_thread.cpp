#include "server/background_thread.hpp"
#include "server/server_log.hpp"

#include <sched.h>

#include <cerrno>
#include <cstring>

void become_background_thread() {
    // An unprivileged change of the calling thread's policy; a failure leaves the thread as it was.
    const sched_param parameters{};
    if (::sched_setscheduler(0, SCHED_BATCH, &parameters) != 0) {
        SERVER_VERBOSE("a background thread keeps the ordinary policy: " << std::strerror(errno));
    }
}

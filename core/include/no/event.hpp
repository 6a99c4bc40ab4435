#pragma once

// message_event: an ordered list of listener slots. A listener id is its slot index; removing a
// listener leaves an empty slot that the next listen reuses, so ids stay valid while others come
// and go. -1 means no listener.
//
// An emit reaches the listeners present when it began: a listener added while the event is
// emitted (a panel opened by the click being handled) waits for the next emit, even when it takes
// a slot freed during this one; a listener ignored during the emit is not called after that.

#include <cstdint>
#include <functional>
#include <vector>

namespace no {

template<typename... Args>
class message_event {
public:
    using listener = std::function<void(const Args&...)>;

    int listen(const listener& function) {
        if (!function) {
            return -1;
        }
        for (int i{ 0 }; i < static_cast<int>(slots.size()); i++) {
            if (!slots[i].function) {
                slots[i] = { function, next_serial++ };
                return i;
            }
        }
        slots.push_back({ function, next_serial++ });
        return static_cast<int>(slots.size()) - 1;
    }

    void ignore(int id) {
        if (id >= 0 && id < static_cast<int>(slots.size())) {
            slots[id].function = nullptr;
        }
    }

    // Slots are called by index and each call runs a copy, so a listener may listen or ignore
    // (itself included) while the event is emitted.
    void emit(const Args&... args) const {
        const uint64_t began{ next_serial };
        for (std::size_t i{ 0 }; i < slots.size(); i++) {
            if (slots[i].function && slots[i].serial < began) {
                auto function = slots[i].function;
                function(args...);
            }
        }
    }

    int count() const {
        return static_cast<int>(slots.size());
    }

private:
    struct slot {
        listener function;
        uint64_t serial{ 0 }; // order of listening: the emits that began before it skip it
    };

    std::vector<slot> slots;
    uint64_t next_serial{ 0 };
};

}

#pragma once

// message_event: an ordered list of listener slots. A listener id is its slot index; removing a
// listener leaves an empty slot that the next listen reuses, so ids stay valid while others come
// and go. -1 means no listener.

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
            if (!slots[i]) {
                slots[i] = function;
                return i;
            }
        }
        slots.push_back(function);
        return static_cast<int>(slots.size()) - 1;
    }

    void ignore(int id) {
        if (id >= 0 && id < static_cast<int>(slots.size())) {
            slots[id] = nullptr;
        }
    }

    // Slots are called by index, so a listener may listen or ignore while the event is emitted.
    void emit(const Args&... args) const {
        for (std::size_t i{ 0 }; i < slots.size(); i++) {
            if (slots[i]) {
                auto function = slots[i];
                function(args...);
            }
        }
    }

    int count() const {
        return static_cast<int>(slots.size());
    }

private:
    std::vector<listener> slots;
};

}

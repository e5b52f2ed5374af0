// What the model's own files share: announcing an event to the subscribers.
#pragma once

#include "model/events.h"

namespace model::internal {

// Calls `call(subscriber, context)` for every subscriber, in the order they
// subscribed; one that unsubscribes meanwhile is skipped.
void announce_to_all(void (*call)(Subscriber&, const void*), const void* context);

// Announces `event` through the subscribers' `handler`.
template <typename Event>
void announce(void (Subscriber::*handler)(const Event&), const Event& event) {
    struct Call {
        void (Subscriber::*handler)(const Event&);
        const Event* event;
    } const call{handler, &event};
    announce_to_all(
        [](Subscriber& s, const void* context) {
            const Call& c = *static_cast<const Call*>(context);
            (s.*c.handler)(*c.event);
        },
        &call);
}

}  // namespace model::internal

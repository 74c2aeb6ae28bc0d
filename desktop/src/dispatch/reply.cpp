/*
 * Answers a call at most once by taking the delivery function out of a slot that the handles
 * share. If the last handle goes while the function is still there, the slot's destructor delivers
 * the panicked reply.
 */
#include "dispatch/reply.hpp"

#include "error/bridge_error.hpp"

namespace quorvane::dispatch {

Reply panicked_reply() {
    return Reply{false, error::to_invoke_error(error::BridgeError::panicked())};
}

Responder::Responder(Deliver deliver) : slot_(std::make_shared<Slot>()) {
    slot_->deliver = std::move(deliver);
}

bool Responder::answer(Reply reply) const {
    Deliver deliver;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->deliver) return false;
        deliver = std::move(slot_->deliver);
        // A moved-from std::function has an unspecified value, and an empty one is the mark of an
        // answered call.
        slot_->deliver = nullptr;
    }
    // Called after the lock is released, so the delivery may itself ask answered() without
    // deadlock.
    deliver(std::move(reply));
    return true;
}

bool Responder::answered() const {
    std::lock_guard lock(slot_->mutex);
    return !slot_->deliver;
}

Responder::Slot::~Slot() {
    if (!deliver) return;
    try {
        deliver(panicked_reply());
    } catch (...) {
        // A destructor must not throw; the shell's delivery failing here
        // leaves nothing else to tell.
    }
}

}  // namespace quorvane::dispatch

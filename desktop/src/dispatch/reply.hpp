// The reply slot of one call: shared by the code that answers and the panic
// guard's second handle, answered at most once. A slot whose last handle is
// dropped unanswered answers Panicked, so no call is ever left waiting.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvane::dispatch {

// What reaches the page: the value's JSON text on success; on failure the
// error's JSON text (a BridgeError object, or a plain string for the shell's
// own failures such as an argument that could not be read).
struct Reply {
    bool ok = true;
    std::string json = "null";
};

class Responder {
public:
    using Deliver = std::function<void(Reply)>;

    // `deliver` is called exactly once, on whichever thread answers (or drops
    // the last handle); it must be safe to call from any thread.
    explicit Responder(Deliver deliver);

    // False when the call was already answered (the reply is then dropped).
    bool answer(Reply reply) const;
    bool answered() const;

private:
    struct Slot {
        std::mutex mutex;
        Deliver deliver;
        ~Slot();
    };
    std::shared_ptr<Slot> slot_;
};

// The Panicked reply, in its wire form.
Reply panicked_reply();

}  // namespace quorvane::dispatch

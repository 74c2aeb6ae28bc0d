// The unrecoverable fault of the running operation. A document compiled into
// the program that does not match its record is a defect of the build: the
// getter that needed it throws `Panic`, the operation ends (a command
// answers `Panicked` through the dispatcher's guard), the process goes on,
// and the next use tries again.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvane_ask {

class Panic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quorvane_ask

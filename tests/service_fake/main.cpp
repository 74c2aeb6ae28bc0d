// quorvane-service-fake [--port N]: serves the fake's routes and its control
// routes on 127.0.0.1 until killed; the first line of output is the base
// address.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
    }
    // A client that gives up on a slow answer must not end the fake.
    std::signal(SIGPIPE, SIG_IGN);
    quorvane::testing::ServiceFake service(port, /*control_routes=*/true);
    if (!service.listening()) {
        std::fprintf(stderr, "quorvane-service-fake: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", service.base().c_str());
    std::fflush(stdout);
    service.wait();
    return 0;
}

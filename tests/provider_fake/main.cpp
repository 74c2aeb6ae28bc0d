// quorvane-provider-fake [--port N] [--prefix /v1]: serves the fake
// provider's routes and its control routes on 127.0.0.1 until killed; the
// first line of output is the base address.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "provider_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    std::string prefix = "/v1";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (arg == "--prefix" && i + 1 < argc)
            prefix = argv[++i];
    }
    quorvane::testing::ProviderFake provider(prefix, port, /*control_routes=*/true);
    if (!provider.listening()) {
        std::fprintf(stderr, "quorvane-provider-fake: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", provider.base().c_str());
    std::fflush(stdout);
    provider.wait();
    return 0;
}

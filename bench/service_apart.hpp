// The service fake in a child process of its own, for the benches that drive
// the application against it: the bench's memory is then the device's alone
// (the fake keeps every pushed op and body). The child serves until the
// parent closes `keep_alive`; call `serve_apart` before any thread starts.
// With QV_BENCH_FAKE_CPUS set to a list of cores ("3", "3,4" or "3-4", as
// taskset takes them) the child runs on those cores alone, apart from the
// device's, as a relay on another machine would; unset, it shares the
// cores the bench was started on.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "auth_routes.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"

namespace quorvane::bench {

// Where the fake listens and the session it issued to the account.
struct ServedApart {
    std::string base, access, refresh, session;
    pid_t pid = 0;
    int keep_alive = -1;

    // Ends the child and waits for it.
    void stop() {
        if (keep_alive < 0) return;
        ::close(keep_alive);
        keep_alive = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

namespace apart_detail {

[[noreturn]] inline void give_up(const char* why) {
    std::fprintf(stderr, "service fake apart: %s\n", why);
    std::exit(1);
}

inline std::string line_of(FILE* in) {
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, in)) give_up("the child did not answer");
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// The cores QV_BENCH_FAKE_CPUS lists, taken by the calling process; none
// set leaves it where it runs.
inline void pin_where_asked() {
    const char* listed = std::getenv("QV_BENCH_FAKE_CPUS");
    if (listed == nullptr || *listed == '\0') return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const char* at = listed;
    while (*at != '\0') {
        char* end = nullptr;
        const long first = std::strtol(at, &end, 10);
        long last = first;
        if (end == at || first < 0) give_up("QV_BENCH_FAKE_CPUS is not a list of cores");
        if (*end == '-') {
            at = end + 1;
            last = std::strtol(at, &end, 10);
            if (end == at || last < first) give_up("QV_BENCH_FAKE_CPUS is not a list of cores");
        }
        for (long core = first; core <= last && core < CPU_SETSIZE; ++core) CPU_SET(static_cast<int>(core), &cores);
        if (*end == ',') ++end;
        else if (*end != '\0') give_up("QV_BENCH_FAKE_CPUS is not a list of cores");
        at = end;
    }
    if (::sched_setaffinity(0, sizeof cores, &cores) != 0) give_up("QV_BENCH_FAKE_CPUS names no core this process may take");
}

}  // namespace apart_detail

// What a bench sets up in the fake before it serves (in the child).
using PrepareFake = std::function<void(quorvane::testing::ServiceFake&)>;

// The fake serving from a child, its session issued to `account`, whose
// quota is lifted out of reach, after `prepare` (when given) ran on it.
inline ServedApart serve_apart(const char* account, const PrepareFake& prepare = {}) {
    int out[2], hold[2];
    if (::pipe(out) != 0 || ::pipe(hold) != 0) apart_detail::give_up("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) apart_detail::give_up("fork");
    if (pid == 0) {
        ::close(out[0]);
        ::close(hold[1]);
        apart_detail::pin_where_asked();
        quorvane::testing::ServiceFake service;
        if (!service.listening()) ::_exit(2);
        auto limits = service.relay().model().limits(account);
        limits.quota_bytes = 1ull << 40;
        limits.quota_ops = 1ull << 40;
        service.relay().model().set_limits(account, limits);
        if (prepare) prepare(service);
        quorvane::testing::FakeAccount who;
        who.user_id = account;
        service.auth().sign_in_as(who);
        const auto issued = service.auth().issue();
        const std::string lines = service.base() + "\n" + issued.access_token + "\n" + issued.refresh_token + "\n" +
                                  issued.session_id + "\n";
        if (::write(out[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) ::_exit(3);
        ::close(out[1]);
        char byte;
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(hold[0]);
    FILE* in = ::fdopen(out[0], "r");
    ServedApart served;
    served.base = apart_detail::line_of(in);
    served.access = apart_detail::line_of(in);
    served.refresh = apart_detail::line_of(in);
    served.session = apart_detail::line_of(in);
    std::fclose(in);
    served.pid = pid;
    served.keep_alive = hold[1];
    return served;
}

}  // namespace quorvane::bench

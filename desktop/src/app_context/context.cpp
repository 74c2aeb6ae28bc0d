/*
 * Builds the application context from a version text on a dedicated thread and either returns it
 * or ends the process. Control runs from build_or_exit through build_on_context_thread and
 * run_inner to inner. A job on the waiting caller's stack carries the text in and the result out.
 */
#include "app_context/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app_context/security_policy.hpp"
#include "panics/panics.hpp"

#ifndef QUORVANE_APP_VERSION
// Used when the build defines no separate application version.
#define QUORVANE_APP_VERSION QUORVANE_VERSION
#endif

namespace quorvane::app_context {
namespace {

// 8 x 1024 x 1024 bytes. The error texts below spell out the size, so they must change with it.
constexpr std::size_t kContextStackBytes = 8388608;

// The result stays empty until the thread fills it, hence the optional.
struct ThreadJob {
    std::string_view version_text;
    std::optional<quorvane_support::Result<AppContext, std::string>> result;
};

void* run_inner(void* arg) {
    panics::set_thread_name("app-context");
    auto* job = static_cast<ThreadJob*>(arg);
    job->result.emplace(inner(job->version_text));
    return nullptr;
}

}  // namespace

std::string_view compiled_version() noexcept { return QUORVANE_APP_VERSION; }

quorvane_support::Result<AppContext, std::string> inner(std::string_view version_text) {
    // Parsing comes first, so a bad version returns before any context is put together.
    auto version = parse_version(version_text);
    if (!version)
        return quorvane_support::fail("the version \"" + std::string(version_text) +
                                      "\" is not a semantic version: " + version.error());
    AppContext context;
    context.identity.version = std::move(version).value();
    context.main_window = kMainWindow;
    context.content_security_policy = content_security_policy();
    context.updater = kUpdater;
    return context;
}

quorvane_support::Result<AppContext, std::string> build_on_context_thread(
    std::string_view version_text) {
    ThreadJob job{version_text, std::nullopt};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return quorvane_support::fail(std::string("unable to create thread with 8MiB stack"));
    pthread_t thread;
    // The && keeps a thread from being started with the default stack when the size is refused.
    bool created = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                   pthread_create(&thread, &attr, run_inner, &job) == 0;
    // The attributes matter only during pthread_create, so they can go while the thread still
    // runs.
    pthread_attr_destroy(&attr);
    if (!created)
        return quorvane_support::fail(std::string("unable to create thread with 8MiB stack"));
    // The join keeps the job alive while the thread uses it and guarantees that the result is
    // filled before it is read.
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

AppContext build_or_exit(std::string_view version_text) {
    auto context = build_on_context_thread(version_text);
    if (!context) {
        std::fprintf(stderr, "quorvane: the generated application context panicked during creation: %s\n",
                     context.error().c_str());
        std::fflush(stderr);
        std::exit(101);
    }
    return std::move(context).value();
}

}  // namespace quorvane::app_context

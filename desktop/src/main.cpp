// The process entry: hands over to the application's run for good.
#include <cstdio>
#include <cstdlib>

#include "app/run.hpp"
#include "shell/gtk/gtk_platform.hpp"

int main(int argc, char** argv) {
    const int code = quorvane::app::run(argc, argv, quorvane::shell::gtk::make_platform);
    // Background threads may still hold shared state: end without running
    // static destructors under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

// The process entry. Until the shell lands it only reports its version.
#include <cstdio>

int main() {
    std::printf("Quorvane %s\n", QUORVANE_VERSION);
    return 0;
}

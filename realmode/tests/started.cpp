// A flat-model program whose start-up pretends to find the processor in V86
// mode: the start-up must refuse with its one line before this runs.
#include <cstdio>

int main() {
    std::puts("started");
    return 0;
}

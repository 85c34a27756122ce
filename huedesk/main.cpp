// huedesk's main: the program around the palette utility (huedesk.h), which the
// tests link on their own.
#include "huedesk.h"

int main(int argc, char** argv) {
    return huedesk::run(argc, argv);
}

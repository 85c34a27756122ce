/*
 * Passes the command line to run; the exit status is 0 even when no palette loads.
 */
#include "huedesk.h"

int main(int argc, char** argv) {
    return huedesk::run(argc, argv);
}

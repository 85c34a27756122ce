/* key_to_frame: how long a key takes to reach the screen. An X client that
 * finds a window by its title, sends it keys through XTEST and times each from
 * the moment the key is sent to the first DAMAGE event of the window after it.
 *
 *   key_to_frame [-n COUNT] [-w WARMUP] TITLE KEY...
 *
 * TITLE is matched as a prefix of the window's name; the KEYs (X keysym names:
 * b, o, Return) are sent in turn, COUNT in all after WARMUP unmeasured ones,
 * 60 to 160 ms apart so that they fall on every phase of the program's frame.
 * Each key must change the picture. Prints one line per key ("key MS") and
 * then "median MS p90 MS keys N lost L"; a key with no damage within a second
 * is lost. Exit status 1 when the window does not appear or no key arrives. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int title_matches(Display* d, Window w, const char* title) {
    char* name = NULL;
    int match = 0;
    if (XFetchName(d, w, &name) && name) {
        match = strncmp(name, title, strlen(title)) == 0;
        XFree(name);
    }
    return match;
}

/* The first mapped window under `w` whose name starts with `title`. */
static Window find_window(Display* d, Window w, const char* title) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && title_matches(d, w, title))
        return w;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = find_window(d, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0; /* windows come and go while the tree is walked */
}

/* Waits up to `ms` for a DAMAGE event; its arrival time, or a negative number. */
static double wait_damage(Display* d, int damage_event, double ms) {
    double end = now_ms() + ms;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_event + XDamageNotify)
                return now_ms();
        }
        double left = end - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)left + 1);
    }
}

/* Takes the damage events that are waiting, then waits until the window has
 * been still for `quiet` ms (at most a second). */
static void settle(Display* d, int damage_event, double quiet) {
    double start = now_ms();
    XSync(d, False);
    while (wait_damage(d, damage_event, quiet) >= 0 && now_ms() - start < 1000) {
    }
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    int count = 100, warmup = 5, opt;
    while ((opt = getopt(argc, argv, "n:w:")) != -1) {
        if (opt == 'n')
            count = atoi(optarg);
        else if (opt == 'w')
            warmup = atoi(optarg);
        else
            return 2;
    }
    if (argc - optind < 2 || count < 1) {
        fprintf(stderr, "usage: key_to_frame [-n COUNT] [-w WARMUP] TITLE KEY...\n");
        return 2;
    }
    const char* title = argv[optind];
    char** keys = argv + optind + 1;
    int key_count = argc - optind - 1;

    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "key_to_frame: cannot open the display\n");
        return 1;
    }
    int damage_event, damage_error, xtest_event, xtest_error, major, minor;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error) ||
        !XTestQueryExtension(d, &xtest_event, &xtest_error, &major, &minor)) {
        fprintf(stderr, "key_to_frame: the server lacks DAMAGE or XTEST\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    Window w = 0;
    for (int tries = 0; tries < 200 && !w; ++tries) {
        w = find_window(d, DefaultRootWindow(d), title);
        if (!w)
            usleep(50000);
    }
    if (!w) {
        fprintf(stderr, "key_to_frame: no window named %s...\n", title);
        return 1;
    }
    KeyCode codes[64];
    if (key_count > 64)
        key_count = 64;
    for (int i = 0; i < key_count; ++i) {
        codes[i] = XKeysymToKeycode(d, XStringToKeysym(keys[i]));
        if (!codes[i]) {
            fprintf(stderr, "key_to_frame: no key %s\n", keys[i]);
            return 2;
        }
    }
    XDamageCreate(d, w, XDamageReportRawRectangles);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    usleep(300000);

    double* times = malloc(sizeof(double) * (size_t)count);
    int got = 0, lost = 0;
    srand(1);
    for (int k = 0; k < warmup + count; ++k) {
        settle(d, damage_event, 40);
        usleep((useconds_t)(20000 + rand() % 100000));
        settle(d, damage_event, 20);
        KeyCode code = codes[k % key_count];
        double sent = now_ms();
        XTestFakeKeyEvent(d, code, True, 0);
        XFlush(d);
        double seen = wait_damage(d, damage_event, 1000);
        XTestFakeKeyEvent(d, code, False, 0);
        XFlush(d);
        if (k < warmup)
            continue;
        if (seen < 0) {
            ++lost;
            continue;
        }
        times[got++] = seen - sent;
        printf("key %.2f\n", seen - sent);
    }
    if (got == 0) {
        fprintf(stderr, "key_to_frame: no key reached the screen\n");
        return 1;
    }
    qsort(times, (size_t)got, sizeof(double), by_value);
    double median = got % 2 ? times[got / 2] : (times[got / 2 - 1] + times[got / 2]) / 2;
    int p90 = (int)(0.9 * got + 0.5) - 1;
    if (p90 < 0)
        p90 = 0;
    printf("median %.2f p90 %.2f keys %d lost %d\n", median, times[p90], got, lost);
    XCloseDisplay(d);
    free(times);
    return 0;
}

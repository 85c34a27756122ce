/* Runs commands as whole processes, interleaved, and prints one line
 * "label cpu-ms wall-ms" for each run: CPU is user + system time of the
 * process and everything it waited for (wait4), wall the time from fork to
 * its end. Each run's standard output goes to its own file, truncated first.
 *
 *   runner alternate|batch N LABEL OUT CMD... [-- LABEL OUT CMD...]...
 *
 * alternate: A B C, B C A, C A B, ... (a new process each run with the
 * others in between: a cold start each time); batch: N runs of A in a row,
 * then N of B, and so on (the caller rotates them from one call to the
 * next). All run on the processor the runner starts on, so that none gains
 * by moving, unless RUNNER_PIN=0 (for commands that run many processes at
 * once). RUNNER_REMOVE="FILE..." removes those files before each run, so
 * that each run writes new ones.
 * Built by the bench scripts with the host's C compiler (bench/common.sh). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct command {
    const char* label;
    const char* out;
    char** argv;
};

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void remove_files(void) {
    const char* list = getenv("RUNNER_REMOVE");
    char name[4096];
    while (list && *list) {
        size_t n = strcspn(list, " ");
        if (n > 0 && n < sizeof name) {
            memcpy(name, list, n);
            name[n] = '\0';
            unlink(name);
        }
        list += n;
        list += strspn(list, " ");
    }
}

static int run_once(const struct command* c) {
    remove_files();
    double start = now_ms();
    pid_t pid = fork();
    if (pid < 0) {
        perror("runner: fork");
        return -1;
    }
    if (pid == 0) {
        int fd = open(c->out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) {
            perror(c->out);
            _exit(127);
        }
        close(fd);
        execvp(c->argv[0], c->argv);
        perror(c->argv[0]);
        _exit(127);
    }
    int status;
    struct rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR) {
            perror("runner: wait4");
            return -1;
        }
    double wall = now_ms() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        fprintf(stderr, "runner: %s failed\n", c->argv[0]);
        return -1;
    }
    double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    printf("%s %.4f %.4f\n", c->label, cpu, wall);
    return 0;
}

/* LABEL OUT CMD... up to "--" or the end. */
static char** parse(char** args, struct command* c) {
    if (!args[0] || !args[1] || !args[2] || !strcmp(args[2], "--"))
        return NULL;
    c->label = args[0];
    c->out = args[1];
    c->argv = args + 2;
    char** p = args + 2;
    while (*p && strcmp(*p, "--"))
        ++p;
    if (*p) {
        *p = NULL;
        ++p;
    }
    return p;
}

int main(int argc, char** argv) {
    struct command commands[8];
    int count = 0;
    int alternate = argc > 1 && !strcmp(argv[1], "alternate");
    int ok = argc >= 6 && (alternate || !strcmp(argv[1], "batch"));
    for (char** rest = argv + 3; ok && *rest; ++count)
        ok = count < 8 && (rest = parse(rest, &commands[count])) != NULL;
    if (!ok || count == 0 || (alternate && count < 2)) {
        fprintf(stderr, "usage: runner alternate|batch N LABEL OUT CMD... [-- LABEL OUT CMD...]\n");
        return 2;
    }
    int n = atoi(argv[2]);
    const char* pin = getenv("RUNNER_PIN");
    int cpu = sched_getcpu();
    if (cpu >= 0 && !(pin && !strcmp(pin, "0"))) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    if (alternate) {
        /* Each run starts the rotation one further, so each program follows
         * each other one equally often. */
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < count; ++j)
                if (run_once(&commands[(i + j) % count]))
                    return 1;
    } else {
        for (int j = 0; j < count; ++j)
            for (int i = 0; i < n; ++i)
                if (run_once(&commands[j]))
                    return 1;
    }
    return 0;
}

/* The floor for pixpack's whole-process figures: the least a converter that
 * writes durably does. A static program that reads the input, writes its
 * bytes to a temporary file beside the target, syncs it and renames it over
 * the target, with none of the kit's work.
 *   floor INPUT TARGET
 * Built by the bench scripts (bench/common.sh). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static unsigned char bytes[1 << 20];

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    int in = open(argv[1], O_RDONLY);
    if (in < 0)
        return 1;
    ssize_t n = read(in, bytes, sizeof bytes);
    close(in);
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.%d.tmp", argv[2], (int)getpid());
    int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (n < 0 || out < 0 || write(out, bytes, (size_t)n) != n || fsync(out) != 0 ||
        close(out) != 0 || rename(temporary, argv[2]) != 0)
        return 1;
    puts("Succeed.");
    return 0;
}

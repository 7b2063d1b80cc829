// Runs a command N times as a whole process (fork, exec, wait) and prints the median wall time
// in milliseconds and the median peak resident memory in megabytes, as the kernel counts them
// for the child alone; its output goes to /dev/null.
//   proc_bench N COMMAND [ARGUMENTS...]
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int byValue(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* v, int n) {
    qsort(v, (size_t)n, sizeof *v, byValue);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
    if (argc < 3 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: proc_bench N COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    const int n = atoi(argv[1]);
    double* wall = calloc((size_t)n, sizeof *wall);
    double* rss = calloc((size_t)n, sizeof *rss);
    for (int i = 0; i < n; ++i) {
        struct timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        struct rusage use;
        if (pid < 0 || wait4(pid, &status, 0, &use) != pid) {
            perror("proc_bench");
            return 1;
        }
        clock_gettime(CLOCK_MONOTONIC, &t1);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
            fprintf(stderr, "proc_bench: %s did not run\n", argv[2]);
            return 1;
        }
        wall[i] = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
        rss[i] = use.ru_maxrss / 1024.0;
    }
    printf("wall_ms=%.2f peak_mb=%.1f\n", median(wall, n), median(rss, n));
    return 0;
}

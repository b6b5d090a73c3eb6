/* close_fault_shim.c - preloaded into a run under test (LD_PRELOAD): the close of a
 * descriptor that holds a lock frees it and then fails, as a kernel reports a write-back
 * error after the descriptor is gone. strace cannot show this: it fails a call by not
 * making it, so the lock would stay held.
 *
 * ONDEX_CLOSE_FAULT=N fails the N-th such close of the process (close or fclose) with
 * ONDEX_CLOSE_ERRNO (EIO when unset); 0 fails none. ONDEX_CLOSE_COUNT names a file that
 * gets the number of such closes as the process exits. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static atomic_int g_lockedCloses;

/* Whether the system lists a lock on the descriptor's open file (its fdinfo "lock:" lines). */
static int HoldsLock(int fd) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const int info = open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0) return 0;
    char text[4096];
    const ssize_t n = read(info, text, sizeof text - 1);
    syscall(SYS_close, info); /* not through close(): that is this shim */
    if (n <= 0) return 0;
    text[n] = '\0';
    return strstr(text, "\nlock:") != NULL;
}

/* Counts a close of a locked descriptor; true when it is the one to fail. */
static int ToFail(int fd) {
    if (fd < 0 || !HoldsLock(fd)) return 0;
    const int nth = atomic_fetch_add(&g_lockedCloses, 1) + 1;
    const char* want = getenv("ONDEX_CLOSE_FAULT");
    return want && atoi(want) == nth;
}

static int Failed(void) {
    const char* error = getenv("ONDEX_CLOSE_ERRNO");
    errno = error ? atoi(error) : EIO;
    return -1;
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int fail = ToFail(fd);
    const int result = real(fd);
    return result == 0 && fail ? Failed() : result;
}

int fclose(FILE* file) {
    static int (*real)(FILE*);
    if (!real) real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    const int fail = file && ToFail(fileno(file));
    const int result = real(file);
    return result == 0 && fail ? (Failed(), EOF) : result;
}

__attribute__((destructor)) static void TellCount(void) {
    const char* path = getenv("ONDEX_CLOSE_COUNT");
    if (!path) return;
    FILE* out = fopen(path, "w");
    if (!out) return;
    fprintf(out, "%d\n", atomic_load(&g_lockedCloses));
    fclose(out);
}

/* fault_inject: an LD_PRELOAD library that makes one kind of file operation
 * fail on files whose path ends with a pattern, from the N-th such call on.
 * It lets the scenario tests put a write, sync, close or rename failure at a
 * chosen point of a real measure run without touching the program.
 *
 * Environment:
 *   FAULT_INJECT_PATH   the end of the file's path (required; unset: inert):
 *                       "raw.txt" is .../raw.txt, not the raw.txt.json beside it
 *   FAULT_INJECT_OP     write | fsync | fdatasync | close | rename
 *   FAULT_INJECT_AT     the first failing call, counted from 1 over the
 *                       matching calls of that operation (default 1)
 *   FAULT_INJECT_TIMES  how many calls fail from there on; 0 = all (default 1)
 *   FAULT_INJECT_ERRNO  the error number set (default 5, EIO)
 *   FAULT_INJECT_LOG    a file that gets one line per injected failure
 *   FAULT_INJECT_KILL   1: at the chosen write, write the first half of the
 *                       bytes and then SIGKILL the process (a crash in the
 *                       middle of a write) instead of failing the call
 *   FAULT_DELAY_PATH    substring of a path whose writes are slowed down
 *   FAULT_DELAY_MS      milliseconds each such write waits first (a slow
 *                       terminal or disk, to widen a race on purpose)
 *
 * A failing close still closes the descriptor, as close(2) does on Linux.
 * The shim's own calls go straight to the next definition (libc or a
 * sanitizer's interceptor), found once with dlsym(RTLD_NEXT). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum operation { op_none, op_write, op_fsync, op_fdatasync, op_close, op_rename };

static const char* const operation_names[] = {"none", "write", "fsync", "fdatasync", "close", "rename"};

static atomic_int configured; /* 0: not read yet, 1: inert, 2: armed */
static enum operation fault_op;
static const char* fault_path;
static long fault_at = 1;
static long fault_times = 1;
static int fault_errno = EIO;
static const char* fault_log;
static atomic_long matching_calls; /* matching calls of fault_op so far */
static int kill_in_write;
static const char* delay_path;
static long delay_ms;

static long number_from_env(const char* name, long fallback) {
    const char* text = getenv(name);
    if (text == NULL || *text == '\0') return fallback;
    return strtol(text, NULL, 0);
}

static void configure(void) {
    if (atomic_load(&configured) != 0) return;
    const char* path = getenv("FAULT_INJECT_PATH");
    const char* op = getenv("FAULT_INJECT_OP");
    enum operation chosen = op_none;
    if (op != NULL) {
        for (int i = op_write; i <= op_rename; ++i) {
            if (strcmp(op, operation_names[i]) == 0) chosen = (enum operation)i;
        }
    }
    fault_path = path;
    fault_op = chosen;
    fault_at = number_from_env("FAULT_INJECT_AT", 1);
    fault_times = number_from_env("FAULT_INJECT_TIMES", 1);
    fault_errno = (int)number_from_env("FAULT_INJECT_ERRNO", EIO);
    fault_log = getenv("FAULT_INJECT_LOG");
    kill_in_write = (int)number_from_env("FAULT_INJECT_KILL", 0);
    delay_path = getenv("FAULT_DELAY_PATH");
    delay_ms = number_from_env("FAULT_DELAY_MS", 0);
    const int armed = path != NULL && *path != '\0' && chosen != op_none;
    const int delaying = delay_path != NULL && *delay_path != '\0' && delay_ms > 0;
    atomic_store(&configured, (armed || delaying) ? 2 : 1);
}

static int ends_with(const char* text, const char* end) {
    const size_t text_length = strlen(text);
    const size_t end_length = strlen(end);
    return text_length >= end_length && strcmp(text + text_length - end_length, end) == 0;
}

static int fd_matches(int fd, const char* pattern, int whole_end) {
    if (pattern == NULL || *pattern == '\0') return 0;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return whole_end ? ends_with(target, pattern) : strstr(target, pattern) != NULL;
}

static void note_failure(enum operation op, long call, const char* what) {
    if (fault_log == NULL) return;
    static int (*real_open)(const char*, int, ...);
    static ssize_t (*real_write)(int, const void*, size_t);
    static int (*real_close)(int);
    if (!real_open) *(void**)(&real_open) = dlsym(RTLD_NEXT, "open");
    if (!real_write) *(void**)(&real_write) = dlsym(RTLD_NEXT, "write");
    if (!real_close) *(void**)(&real_close) = dlsym(RTLD_NEXT, "close");
    int fd = real_open(fault_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[4200];
    int length = snprintf(line, sizeof line, "%s call %ld failed with errno %d: %s\n", operation_names[op], call,
                          fault_errno, what);
    if (length > 0) real_write(fd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
    real_close(fd);
}

/* True when this call of `op` (on `fd`, or on `path` when fd < 0) must fail. */
static int should_fail(enum operation op, int fd, const char* path) {
    configure();
    if (atomic_load(&configured) != 2) return 0;
    if (op == op_write && delay_ms > 0 && fd_matches(fd, delay_path, 0)) usleep((useconds_t)(delay_ms * 1000));
    if (op != fault_op || fault_path == NULL || *fault_path == '\0') return 0;
    if (fd >= 0 ? !fd_matches(fd, fault_path, 1) : (path == NULL || !ends_with(path, fault_path))) return 0;
    long call = atomic_fetch_add(&matching_calls, 1) + 1;
    if (call < fault_at || (fault_times > 0 && call >= fault_at + fault_times)) return 0;
    char what[4100];
    if (fd >= 0) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, what, sizeof what - 1);
        what[length > 0 ? length : 0] = '\0';
    } else {
        snprintf(what, sizeof what, "%s", path);
    }
    note_failure(op, call, what);
    return 1;
}

/* The next definition of `name`, looked up on first use. */
#define NEXT(name, result, parameters)      \
    static result(*next_##name) parameters; \
    if (!next_##name) *(void**)(&next_##name) = dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void* bytes, size_t length) {
    NEXT(write, ssize_t, (int, const void*, size_t));
    if (should_fail(op_write, fd, NULL)) {
        if (kill_in_write) {
            /* Half of it, and never so that the file ends at a line end. */
            size_t half = length / 2;
            while (half > 0 && half < length && ((const char*)bytes)[half - 1] == '\n')
                ++half;
            if (half > 0) next_write(fd, bytes, half);
            kill(getpid(), SIGKILL);
        }
        errno = fault_errno;
        return -1;
    }
    return next_write(fd, bytes, length);
}

int fsync(int fd) {
    NEXT(fsync, int, (int));
    if (should_fail(op_fsync, fd, NULL)) {
        errno = fault_errno;
        return -1;
    }
    return next_fsync(fd);
}

int fdatasync(int fd) {
    NEXT(fdatasync, int, (int));
    if (should_fail(op_fdatasync, fd, NULL)) {
        errno = fault_errno;
        return -1;
    }
    return next_fdatasync(fd);
}

int close(int fd) {
    NEXT(close, int, (int));
    int fail = should_fail(op_close, fd, NULL);
    int result = next_close(fd);
    if (fail) {
        errno = fault_errno;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    NEXT(rename, int, (const char*, const char*));
    if (should_fail(op_rename, -1, from)) {
        errno = fault_errno;
        return -1;
    }
    return next_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    NEXT(renameat, int, (int, const char*, int, const char*));
    if (should_fail(op_rename, -1, from)) {
        errno = fault_errno;
        return -1;
    }
    return next_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    NEXT(renameat2, int, (int, const char*, int, const char*, unsigned int));
    if (should_fail(op_rename, -1, from)) {
        errno = fault_errno;
        return -1;
    }
    return next_renameat2(from_dir, from, to_dir, to, flags);
}

/* move_aside falls back to link and unlink where renameat2 is refused; a
 * failing "rename" fails the link too, so the fallback fails as well. */
int link(const char* from, const char* to) {
    NEXT(link, int, (const char*, const char*));
    if (should_fail(op_rename, -1, from)) {
        errno = fault_errno;
        return -1;
    }
    return next_link(from, to);
}

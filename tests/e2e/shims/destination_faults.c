/* A destination that misbehaves, for the end-to-end tests of the night's transaction: preloaded into
 * KeepSafe (and only there: every other program that inherits it passes through), it fails or
 * kills at a given call.
 *   KS_REFUSE_LINKS=1        link(2) and linkat(2) fail with EPERM, as on vfat or an SMB share
 *   KS_FAIL=OP:NAME:N        the Nth call of OP (rename, link, unlink, rmdir) whose target's last
 *                            name is NAME fails with EPERM
 *   KS_KILL=OP:NAME:N        ... raises SIGKILL instead, before the call is made
 * The target of a rename or a link is its new name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int active = -1;
static int counted;

static int in_keepsafe(void) {
    if (active < 0) {
        char comm[64] = "";
        FILE *f = fopen("/proc/self/comm", "r");
        if (f) {
            if (!fgets(comm, sizeof comm, f))
                comm[0] = 0;
            fclose(f);
        }
        active = strncmp(comm, "keepsafe", 8) == 0;
    }
    return active;
}

static int matches(const char *setting, const char *op, const char *path) {
    const char *value = getenv(setting);
    if (!value || !path)
        return 0;
    char want_op[32], want_name[256];
    int n = 0;
    if (sscanf(value, "%31[^:]:%255[^:]:%d", want_op, want_name, &n) != 3)
        return 0;
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    if (strcmp(want_op, op) != 0 || strcmp(want_name, name) != 0)
        return 0;
    return ++counted == n;
}

/* 0 to go on with the call; -1 (errno set) to fail it. */
static int fault(const char *op, const char *path) {
    if (!in_keepsafe())
        return 0;
    if (strcmp(op, "link") == 0 && getenv("KS_REFUSE_LINKS")) {
        errno = EPERM;
        return -1;
    }
    if (getenv("KS_KILL") && matches("KS_KILL", op, path))
        raise(SIGKILL);
    if (getenv("KS_FAIL") && matches("KS_FAIL", op, path)) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

#define NEXT(type, name, args) ((type (*) args) dlsym(RTLD_NEXT, name))

int rename(const char *from, const char *to) {
    if (fault("rename", to))
        return -1;
    return NEXT(int, "rename", (const char *, const char *))(from, to);
}

int renameat(int fromfd, const char *from, int tofd, const char *to) {
    if (fault("rename", to))
        return -1;
    return NEXT(int, "renameat", (int, const char *, int, const char *))(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned flags) {
    if (fault("rename", to))
        return -1;
    return NEXT(int, "renameat2", (int, const char *, int, const char *, unsigned))(fromfd, from, tofd, to, flags);
}

int link(const char *from, const char *to) {
    if (fault("link", to))
        return -1;
    return NEXT(int, "link", (const char *, const char *))(from, to);
}

int linkat(int fromfd, const char *from, int tofd, const char *to, int flags) {
    if (fault("link", to))
        return -1;
    return NEXT(int, "linkat", (int, const char *, int, const char *, int))(fromfd, from, tofd, to, flags);
}

int unlink(const char *path) {
    if (fault("unlink", path))
        return -1;
    return NEXT(int, "unlink", (const char *))(path);
}

int unlinkat(int fd, const char *path, int flags) {
    if (fault((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", path))
        return -1;
    return NEXT(int, "unlinkat", (int, const char *, int))(fd, path, flags);
}

int rmdir(const char *path) {
    if (fault("rmdir", path))
        return -1;
    return NEXT(int, "rmdir", (const char *))(path);
}

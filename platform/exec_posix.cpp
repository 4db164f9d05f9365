// The command processor for S, started with posix_spawn on the terminal as it is.
#include "platform/exec.h"

#include <cerrno>
#include <initializer_list>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* command_processor() {
    for (const char* var : {"COMSPEC", "SHELL"}) {
        const char* value = getenv(var);
        if (value != nullptr && *value != '\0') return value;
    }
    return "/bin/sh";
}

} // namespace

int dos_exec_comspec() {
    const char* program = command_processor();
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return 1;
    // The shell gets the keyboard signals back as a shell expects them, whatever
    // handlers and mask we run with.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    // glibc's posix_spawn reports a failed exec here, not as exit status 127.
    if (rc != 0) return 1;

    // Ctrl-C typed at the shell reaches us too (same process group); our handler only
    // sets the break flag, so we just go on waiting.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return 0;
}

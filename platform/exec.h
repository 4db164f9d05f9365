// int 21h 4Bh EXEC of the command processor, for the S command.
#pragma once

// Runs the command processor interactively and waits until it ends: COMSPEC when set,
// else SHELL, else /bin/sh, with an empty command line. The caller gives the terminal
// back first (platform_suspend_terminal). 0 when it ran, non-zero when it could not be
// started.
int dos_exec_comspec();

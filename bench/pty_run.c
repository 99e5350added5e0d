// Runs a command with its standard output and standard error on a
// pseudo-terminal, and reads the other end as fast as it can: the command
// sees a console, as at an interactive prompt, and what it writes is thrown
// away, so no terminal's drawing is in the time. Standard input is left as
// it was given.
//
//   pty_run [-o FILE] COMMAND [ARG...]
//
//   -o FILE  keep a copy of what the command wrote (for checking what a
//            tool prints at a console; not for timed runs)
//
// Exit status: the command's, 128+N if signal N ended it, 125 if the
// terminal could not be set up, 127 if the command could not be started.
//
// The terminal is what a terminal emulator opens: the kernel's default
// settings (a newline goes out as CR LF) and a window of 50 rows of 160
// columns.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(int argc, char **argv) {
  int first = 1, copy = -1;
  if (argc > 2 && strcmp(argv[1], "-o") == 0) {
    copy = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (copy < 0) {
      fprintf(stderr, "pty_run: %s: %s\n", argv[2], strerror(errno));
      return 125;
    }
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: pty_run [-o FILE] COMMAND [ARG...]\n");
    return 125;
  }

  struct winsize size = {.ws_row = 50, .ws_col = 160};
  int master, slave;
  if (openpty(&master, &slave, NULL, NULL, &size) < 0) {
    perror("pty_run: openpty");
    return 125;
  }
  // Our own standard error, kept to say why the command did not start
  // (the command's standard error is the terminal by then).
  int report = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);

  pid_t pid = fork();
  if (pid < 0) {
    perror("pty_run: fork");
    return 125;
  }
  if (pid == 0) {
    close(master);
    if (dup2(slave, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0) _exit(125);
    if (slave > STDERR_FILENO) close(slave);
    execvp(argv[first], argv + first);
    if (report >= 0) dprintf(report, "pty_run: %s: %s\n", argv[first], strerror(errno));
    _exit(127);
  }
  close(slave);

  // Reading ends with EIO once every copy of the other end is closed, that
  // is, when the command (and anything it started) has exited; the kernel
  // hands over what is still buffered first.
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      if (copy >= 0 && write_all(copy, buffer, (size_t)n) < 0) {
        perror("pty_run: writing the copy");
        copy = -1;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }

  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      perror("pty_run: waitpid");
      return 125;
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

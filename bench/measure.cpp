// Runs one command and prints its wall time in seconds, its peak resident memory in KiB and its
// exit status. With -c SECONDS the command is stopped once it has used that much processor time.
// Usage: measure [-c SECONDS] COMMAND [ARG ...]
// A process of its own, kept small, because a child's peak memory counts the memory of the
// process it was forked from.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  rlim_t cpu_limit = RLIM_INFINITY;
  if (argc > 2 && std::string_view(argv[1]) == "-c") {
    cpu_limit = std::strtoul(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) return 2;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const rlimit limit = {cpu_limit, cpu_limit == RLIM_INFINITY ? cpu_limit : cpu_limit + 5};
    setrlimit(RLIMIT_CPU, &limit);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %ld %d\n", wall.count(), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

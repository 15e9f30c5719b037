// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/tests/support/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace cardwright::testing {

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);

  std::string text;
  std::array<char, 4096> chunk{};
  ssize_t n = 0;
  while ((n = ::read(pipeFds[0], chunk.data(), chunk.size())) > 0) text.append(chunk.data(), static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (output != nullptr) *output = text;
  if (spawned != 0) return -1;

  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace cardwright::testing

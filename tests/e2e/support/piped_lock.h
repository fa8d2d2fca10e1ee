// The lock with its keys on a pipe the test holds instead of a terminal:
// many of them start at once without a terminal each, and the keys written
// to the pipe arrive as one burst. Its output goes to /dev/null, or to a
// pipe the test reads to learn that the lock waits for its keys. Once the
// test closes the keys' pipe the lock reads the end of its input, so an
// error report ends it without a key. A crowd of them over the fullest list
// is typed every lock's own entry at once.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {

// Every field has its default, so that a caller names only the ones it sets.
struct PipedLockOptions {
  std::vector<std::string> args = {};  // empty: the vormak binary alone
  std::string dir = {};                // working directory; empty: inherited
  // NAME=value entries after passes of 1 ms and sound off, which are all of
  // the environment otherwise.
  std::vector<std::string> env = {};
  // Set: the lock's standard output goes to a pipe and this gets its
  // reading end, which the caller closes once the lock has ended. A pipe
  // and not a file, so that a file size limit on the lock leaves it alone.
  int* output_fd = nullptr;
};

// Starts it and puts the pipe's writing end in keys_fd; its pid, or -1 when
// there is no pipe or no process.
inline pid_t StartPipedLock(const PipedLockOptions& options, int& keys_fd) {
  std::vector<std::string> args = options.args;
  if (args.empty()) args.emplace_back(VORMAK_BINARY);
  std::vector<std::string> env = {kShortPasses, "VORMAK_SOUND=off"};
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int keys[2];
  if (pipe(keys) != 0) return -1;
  int output[2] = {-1, -1};
  if (options.output_fd != nullptr && pipe2(output, O_CLOEXEC) != 0) {
    close(keys[0]);
    close(keys[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {keys[0], keys[1], output[0], output[1]})
      if (fd >= 0) close(fd);
    return -1;
  }
  if (pid == 0) {
    dup2(keys[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(output[1] >= 0 ? output[1] : null, 1);
    dup2(null, 2);
    close(keys[0]);
    close(keys[1]);
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(keys[0]);
  keys_fd = keys[1];
  if (options.output_fd != nullptr) {
    close(output[1]);
    *options.output_fd = output[0];
  }
  return pid;
}

// Reads the locks' output pipes until every one has shown text (the site
// line, the last thing a lock shows before it waits for keys): the crowd's
// readiness, however slowly the machine starts them. Fails when a lock ends
// its output first or the deadline passes. What a lock writes afterwards
// stays in its pipe, which holds far more than a lock's whole output.
inline ::testing::AssertionResult WaitUntilEachShows(
    const std::vector<int>& outputs, std::string_view text,
    std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> shown(outputs.size());
  std::vector<bool> ready(outputs.size(), false);
  size_t left = outputs.size();
  while (left > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return ::testing::AssertionFailure() << left << " locks never showed " << text;
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (ready[i]) continue;
      fds.push_back({outputs[i], POLLIN, 0});
      which.push_back(i);
    }
    const auto wait = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
    if (poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR)
      return ::testing::AssertionFailure() << "poll failed";
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const size_t i = which[k];
      char buffer[4096];
      const ssize_t got = read(outputs[i], buffer, sizeof buffer);
      if (got <= 0)
        return ::testing::AssertionFailure()
               << "lock " << i << " ended its output before " << text << ": " << shown[i];
      shown[i].append(buffer, static_cast<size_t>(got));
      if (shown[i].find(text) != std::string::npos) {
        ready[i] = true;
        --left;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Its exit code; -1 when a signal ended it, or when it still ran at the
// deadline and was killed.
inline int WaitForPipedLock(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds{10});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Entry n (from 1) of the fullest list: the name USERnn, the code CODEnn.
inline std::string Numbered(const char* stem, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%02d", stem, n);
  return text;
}

// As many entries as a list holds, USER01;CODE01 onwards.
inline std::vector<std::string> NumberedEntries() {
  std::vector<std::string> entries;
  for (int n = 1; n <= lock::kEntryLimit; ++n)
    entries.push_back(Numbered("USER", n) + ";" + Numbered("CODE", n));
  return entries;
}

// Writes to the i-th pipe the name and code of entry i % kEntryLimit + 1,
// each lock's in one write, one lock after the other, then closes every
// pipe; adds to typed how often each name was typed.
inline ::testing::AssertionResult TypeNumberedEntries(const std::vector<int>& keys,
                                                      std::map<std::string, int>& typed) {
  for (size_t i = 0; i < keys.size(); ++i) {
    const int n = static_cast<int>(i) % lock::kEntryLimit + 1;
    ++typed[Numbered("USER", n)];
    const std::string text = Numbered("USER", n) + Numbered("CODE", n);
    if (write(keys[i], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return ::testing::AssertionFailure() << "the keys of lock " << i << " were not all written";
  }
  for (int fd : keys) close(fd);
  return ::testing::AssertionSuccess();
}

}  // namespace vormak::e2e

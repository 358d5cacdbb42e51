#pragma once
// A second process for the network tests: started with pipes on its standard
// input and output, read line by line with a time limit, and always reaped.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vrn::test {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    close_input();
    if (m_out >= 0) ::close(m_out);
    if (m_pid > 0) {
      if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
      }
    }
  }

  // The next line of output without its newline; empty after `timeout_ms`
  // or at the end of the output.
  std::string read_line(int timeout_ms = 10000) {
    std::string line;
    while (m_out >= 0) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
      char c;
      if (::read(m_out, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    return line;
  }
  // Everything up to the end of the output.
  std::string read_all(int timeout_ms = 20000) {
    std::string text;
    while (m_out >= 0) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
      char buffer[4096];
      const ssize_t got = ::read(m_out, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, size_t(got));
    }
    return text;
  }
  void close_input() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  // The exit status (-1 when it did not exit normally).
  int wait() {
    close_input();
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  bool m_reaped = false;
};

}  // namespace vrn::test

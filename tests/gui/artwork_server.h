#pragma once
// tests/scraper/artwork_server.py as a child process: started on a free
// port of 127.0.0.1, its request log read back, and ended by closing its
// standard input (it also ends by itself should the test die).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace vrn::test {

class ArtworkServer {
 public:
  // Writes its log to `log_path` and, with `expected_dir`, the cache files
  // the scraper should write.
  ArtworkServer(const std::string& log_path, const std::string& expected_dir) : m_log(log_path) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const std::string script = std::string(VRN_SOURCE_DIR) + "/tests/scraper/artwork_server.py";
      ::execl(VRN_SYSTEM_PYTHON, VRN_SYSTEM_PYTHON, script.c_str(), log_path.c_str(), "--expected",
              expected_dir.c_str(), "--lifetime", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("port ", 0) == 0) port = std::stoi(line.substr(5));
  }
  ArtworkServer(const ArtworkServer&) = delete;
  ArtworkServer& operator=(const ArtworkServer&) = delete;
  ~ArtworkServer() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string log() const {
    std::ifstream in(m_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int port = 0;

 private:
  std::string m_log;
  pid_t m_pid = -1;
  int m_stdin = -1;
};

}  // namespace vrn::test

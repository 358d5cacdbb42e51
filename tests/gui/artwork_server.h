#pragma once
// tests/scraper/artwork_server.py as a child process: started on a free
// port of 127.0.0.1, its request log read back, and ended by closing its
// standard input (it also ends by itself should the test die).
#include <fstream>
#include <iterator>
#include <string>

#include "tests/app/child_process.h"

namespace vrn::test {

class ArtworkServer {
 public:
  // Writes its log to `log_path` and, with `expected_dir`, the cache files
  // the scraper should write.
  ArtworkServer(const std::string& log_path, const std::string& expected_dir)
      : m_log(log_path),
        m_child({VRN_SYSTEM_PYTHON, std::string(VRN_SOURCE_DIR) + "/tests/scraper/artwork_server.py", log_path,
                 "--expected", expected_dir, "--lifetime", "300"}) {
    // A guard against a server that never starts, not a wait for it.
    const std::string line = m_child.read_line(60000);
    if (line.rfind("port ", 0) == 0) port = std::stoi(line.substr(5));
  }
  ArtworkServer(const ArtworkServer&) = delete;
  ArtworkServer& operator=(const ArtworkServer&) = delete;
  ~ArtworkServer() { m_child.wait(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string log() const {
    std::ifstream in(m_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int port = 0;

 private:
  std::string m_log;
  ChildProcess m_child;
};

}  // namespace vrn::test

#include "tests/render/gl/xvfb_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/render/gl/keep_gl_driver.h"

namespace vrn::test {

namespace {

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) {
      m_why = "no pipe";
      return;
    }
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: no reset (refusing connections meanwhile) each time a
      // test closes its last connection.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (m_pid < 0 || number.empty()) {
      m_why = "Xvfb did not start (package xvfb)";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    keep_gl_driver();
    m_ready = true;
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool m_ready = false;
  std::string m_why = "Xvfb not started";
  pid_t m_pid = -1;
};

XvfbEnvironment* g_environment =
    static_cast<XvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new XvfbEnvironment));

}  // namespace

// The driver stack's own leaks (Mesa, LLVM, X, D-Bus), which the program
// cannot free; the same list as mesa_leaks.supp, which the probe tests use.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libGLX_mesa.so\nleak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libX11.so\n"
         "leak:libxcb.so\nleak:libdrm.so\nleak:libglapi.so\nleak:libGLdispatch.so\nleak:libdbus\n"
         "leak:libSDL2\n";
}

bool xvfb_ready(std::string* why) {
  if (why) *why = g_environment->m_why;
  return g_environment->m_ready;
}

}  // namespace vrn::test

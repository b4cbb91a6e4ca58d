#include "Crt/EndSignal.h"

#include <pthread.h>

#include <csignal>
#include <initializer_list>

namespace kevo {
namespace {

volatile std::sig_atomic_t g_signal = 0;
pthread_t g_main_thread;

void NoteSignal(int sig) {
  // The console runs on the thread that installed the handlers: a signal that reached
  // another thread (a worker of the evaluation pass) is passed on, so that the console's
  // wait for input returns and sees it.
  if (!pthread_equal(pthread_self(), g_main_thread)) {
    pthread_kill(g_main_thread, sig);
    return;
  }
  if (g_signal != 0) {
    // The second signal: its default action at once.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_signal = sig;
}

}  // namespace

void CatchEndSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_main_thread = pthread_self();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = NoteSignal;
  // No SA_RESTART: a wait for input returns, so the signal is seen at once.
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int PendingEndSignal() { return static_cast<int>(g_signal); }

}  // namespace kevo

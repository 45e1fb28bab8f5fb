// Signal handling.
//
// A handler may interrupt the run anywhere, also inside a stream function, so
// it never touches a stream. Before the first output file is connected there
// is nothing to complete: the handler writes its message with write(2) and
// ends the process with _exit(2), both async-signal-safe. Once output is
// under way the handler only records the signal; the run acts on it at its
// next safe point (the start of every line read, and every wait for input
// from a pipe or terminal or for room in a pipe or terminal that takes the
// echo lines), where the ordinary ending completes the files. Those waits
// block the handled signals and let ppoll(2) unblock them atomically, so a
// signal that arrives just before the wait is not missed.
//
// In the operand form the ending prints nothing and, once the files are
// complete, lets the signal's default action end the process, so that the
// caller (a shell loop, say) sees it die by that signal; SIGHUP is handled as
// well, and every signal that was ignored when the process started stays
// ignored.

#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "layer.hpp"

namespace recordio {
namespace {

struct HandledSignal {
  int number;
  const char* message;
  bool direct_closing;
  bool kept_ignored;  // left ignored when the process started with it ignored
  bool operand_form_only;
};

// Installed in this order.
constexpr HandledSignal HANDLED[] = {
    {SIGFPE, "Floating Exception", true, false, false},
    {SIGABRT, "IOT Trap", true, false, false},
    {SIGTRAP, "Trace trap", true, false, false},
    {SIGQUIT, "Quit signal", true, true, false},
    {SIGINT, "Interrupt", false, true, false},
    {SIGTERM, "Killed", false, false, false},
    {SIGHUP, nullptr, true, true, true},
};

// The signals that were ignored when the process started, a bit each.
unsigned long g_ignored_at_start = 0;

bool ignored_at_start(int number) { return (g_ignored_at_start >> number) & 1u; }

const HandledSignal* find_handled(int number) {
  for (const HandledSignal& handled : HANDLED)
    if (handled.number == number) return &handled;
  return nullptr;
}

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const HandledSignal& handled : HANDLED) sigaddset(&set, handled.number);
  return set;
}

// The signal's own default action ends the process: the handler is taken
// away and the signal, raised again, is let through. Safe in a handler.
[[noreturn]] void die_by(int number) {
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  raise(number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // A default action that does not end the process cannot be one of these.
  _exit(128 + number);
}

// Standard error is not waited on: a message it cannot take at once is lost.
void write_message_now(const HandledSignal& handled) {
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  if (poll(&error, 1, 0) != 1 || (error.revents & POLLOUT) == 0) return;
  char line[64];
  std::size_t length = std::strlen(handled.message);
  std::memcpy(line, handled.message, length);
  line[length++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;
}

void on_signal(int number, siginfo_t* info, void*) {
  const HandledSignal* handled = find_handled(number);
  if (handled == nullptr) return;
  // A fault raised by an instruction would recur on return; so would waiting
  // for a safe point that nothing has to reach. Of the handled signals only
  // SIGFPE and SIGTRAP can come from an instruction, and then with a positive
  // code of their own: SI_KERNEL, also positive, is what a key typed at the
  // terminal (or any signal the kernel sends for itself) carries.
  bool raised_by_fault = info != nullptr && (number == SIGFPE || number == SIGTRAP) && info->si_code > 0 &&
                         info->si_code != SI_KERNEL;
  if (!g_signals_deferred || raised_by_fault) {
    if (operand_form()) die_by(number);
    write_message_now(*handled);
    _exit(1);
  }
  if (g_pending_signal == 0) g_pending_signal = number;
}

// Every handled signal has the one handler, the others blocked while it runs.
struct sigaction handler_action() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  action.sa_mask = handled_set();
  return action;
}

}  // namespace

void install_signal_handlers() {
  struct sigaction action = handler_action();
  for (const HandledSignal& handled : HANDLED) {
    struct sigaction previous;
    if (handled.operand_form_only) {
      sigaction(handled.number, nullptr, &previous);
    } else {
      sigaction(handled.number, &action, &previous);
      if (handled.kept_ignored && previous.sa_handler == SIG_IGN) signal(handled.number, SIG_IGN);
    }
    if (previous.sa_handler == SIG_IGN) g_ignored_at_start |= 1ul << handled.number;
  }
}

namespace {

// The signal mask the process started with, given back at the release.
sigset_t g_mask_at_start;

}  // namespace

void hold_start_signals() {
  sigset_t sent;
  sigemptyset(&sent);
  for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&sent, number);
  sigprocmask(SIG_BLOCK, &sent, &g_mask_at_start);
}

void release_start_signals() { sigprocmask(SIG_SETMASK, &g_mask_at_start, nullptr); }

void enter_operand_form_signals() {
  struct sigaction action = handler_action();
  for (const HandledSignal& handled : HANDLED) {
    if (ignored_at_start(handled.number))
      signal(handled.number, SIG_IGN);
    else if (handled.operand_form_only)
      sigaction(handled.number, &action, nullptr);
  }
}

void act_on_pending_signal() {
  int number = g_pending_signal;
  const HandledSignal* handled = find_handled(number);
  if (operand_form()) {
    // The file being written is completed and the names are handed over
    // without waiting; then the signal takes its course.
    g_layer.ending = true;
    g_signals_deferred = 1;
    end_of_run_closing();
    die_by(number);
  }
  abnormal_end(handled->message, handled->direct_closing);
}

namespace {

// Until `ready` (if any) is ready or `timeout` (if any) has passed, or a
// handled signal comes, which then ends the run.
void wait_or_end(pollfd* ready, const timespec* timeout) {
  sigset_t handled = handled_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &handled, &previous);
  if (g_pending_signal == 0) ppoll(ready, ready != nullptr ? 1 : 0, timeout, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  check_pending_signal();
}

void wait_for(int fd, short events) {
  pollfd ready{fd, events, 0};
  wait_or_end(&ready, nullptr);
}

}  // namespace

void wait_for_input(int fd) { wait_for(fd, POLLIN); }

void pause_briefly() {
  const timespec brief{0, 10 * 1000 * 1000};
  wait_or_end(nullptr, &brief);
}

void wait_for_output(int fd) { wait_for(fd, POLLOUT); }

}  // namespace recordio

/*
 * Starts a program as a child process with chosen descriptors, limits, signals and user, then
 * gathers its output and how it ended. A run has two halves: the spawn prepares pipes, arguments
 * and an optional pseudo-terminal before forking, and the finish reads both output pipes to their
 * end before reaping the child. The Child value carries the descriptors from one half to the
 * other, and a test may write or type on them in between. Set-up failures in the parent throw,
 * while those in the forked child end it with status 126 or 127.
 */
#include "harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

void fail_setup(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A copy of the binary in a folder every user can reach: the build tree may
// sit below a folder closed to the unprivileged user.
std::string copy_dir;

void remove_copy_dir() {
  std::error_code ignored;
  if (!copy_dir.empty()) fs::remove_all(copy_dir, ignored);
}

// Copies the binary on the first call and returns the cached path afterwards, so one directory and
// one exit handler serve the whole test process. mkdtemp creates the directory with mode 0700,
// hence the chmod before another user can enter it.
std::string unprivileged_binary() {
  static std::string path;
  if (!path.empty()) return path;
  char pattern[] = "/tmp/unitsplit-bin-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail_setup("mkdtemp");
  copy_dir = pattern;
  std::atexit(remove_copy_dir);
  chmod(pattern, 0755);
  path = std::string(pattern) + "/unitsplit";
  fs::copy_file(UNITSPLIT_BINARY, path, fs::copy_options::overwrite_existing);
  chmod(path.c_str(), 0755);
  return path;
}

// The master side of a new pseudo-terminal, its slave's name in `slave`.
// Terminal signals on, the usual interrupt and quit keys, no echo: what is
// typed is read by the child, nothing comes back to the master.
int open_terminal(std::string& slave) {
  // Close-on-exec keeps the master out of the child: if the child held a copy, closing the
  // parent's would not hang up the terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) fail_setup("posix_openpt");
  if (grantpt(master) != 0 || unlockpt(master) != 0) fail_setup("pseudo-terminal set-up");
  char name[256];
  if (ptsname_r(master, name, sizeof name) != 0) fail_setup("ptsname_r");
  slave = name;
  // Set through the master, the modes are the slave's before anything is
  // typed on it.
  struct termios modes;
  if (tcgetattr(master, &modes) != 0) fail_setup("tcgetattr");
  // ISIG turns a typed 0x03 into SIGINT for the foreground process group instead of input. With
  // ICANON, typed bytes reach a read once a line is complete.
  modes.c_lflag |= ISIG | ICANON;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
  modes.c_cc[VINTR] = 0x03;
  modes.c_cc[VQUIT] = 0x1c;
  if (tcsetattr(master, TCSANOW, &modes) != 0) fail_setup("tcsetattr");
  return master;
}

// In the child: a new session whose controlling terminal is `slave`, which
// becomes standard input.
void take_terminal(const std::string& slave) {
  // The order matters: TIOCSCTTY needs a session leader that has no controlling terminal yet,
  // which is what setsid provides.
  if (setsid() < 0) _exit(126);
  int fd = open(slave.c_str(), O_RDWR);
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(126);
  dup2(fd, 0);
  if (fd != 0) close(fd);
}

// A pipe or terminal may accept part of the data, so the rest is offered again until nothing is
// left. Returns false on an error such as EPIPE, when some bytes may already have been written.
bool write_all(int fd, const char* data, std::size_t left) {
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/unitsplit-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail_setup("mkdtemp");
  path_ = pattern;
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string unitsplit_binary() { return UNITSPLIT_BINARY; }

// Shares the directory of the copied binary, so the exit handler there removes this file as well.
std::string name_swap_shim() {
  static std::string path;
  if (!path.empty()) return path;
  path = fs::path(unprivileged_binary()).parent_path() / "name_swap.so";
  fs::copy_file(NAME_SWAP_SHIM, path, fs::copy_options::overwrite_existing);
  chmod(path.c_str(), 0755);
  return path;
}
std::string source_dir() { return UNITSPLIT_SOURCE_DIR; }

Child spawn_unitsplit(const RunOptions& options, bool keep_stdin_open) {
  std::string binary = options.unprivileged ? unprivileged_binary() : unitsplit_binary();
  int in[2], out[2], err[2];
  // All three pipes exist even when a stream is redirected elsewhere. An output pipe the child
  // does not use then reports end of file as soon as the exec closes it, and the matching result
  // string stays empty. dup2 clears close-on-exec on the copies at 0, 1 and 2.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) fail_setup("pipe");
  std::string slave;
  int master = options.terminal_stdin ? open_terminal(slave) : -1;
  // Made before the fork: the child only switches descriptors and executes.
  std::vector<char*> argv = {const_cast<char*>(options.program_name.c_str())};
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    // An explicit environment replaces the inherited one in execve, so the current entries are
    // copied first and the extra ones appended. An empty list means execv with the environment
    // untouched.
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    for (const std::string& entry : options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = fork();
  if (pid < 0) fail_setup("fork");
  // The child leaves through _exit on failure: a normal exit would run the parent's atexit
  // handlers and delete the copied binary. Status 126 means set-up failed, 127 that the exec did.
  if (pid == 0) {
    if (options.terminal_stdin) {
      take_terminal(slave);
    } else if (options.stdin_fd >= 0) {
      dup2(options.stdin_fd, 0);
    } else if (!options.stdin_path.empty()) {
      int fd = open(options.stdin_path.c_str(), O_RDONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 0);
    } else {
      dup2(in[0], 0);
    }
    if (options.stdout_fd >= 0) {
      dup2(options.stdout_fd, 1);
    } else if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(options.stderr_fd >= 0 ? options.stderr_fd : err[1], 2);
    // Comes after the redirections, since a dup2 would open the descriptor again.
    for (int fd : options.closed_fds) close(fd);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    signal(SIGINT, options.ignore_sigint ? SIG_IGN : SIG_DFL);
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    signal(SIGQUIT, options.ignore_sigquit ? SIG_IGN : SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    // Ignored signals stay ignored across an exec, which is how the started program inherits these
    // settings.
    for (int number : options.ignored_signals) signal(number, SIG_IGN);
    // A run that a signal ends with a core dump leaves no core file behind.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.file_size_limit >= 0) {
      // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
      // program.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.unprivileged) {
      // Groups go first, then the group id, then the user id, because giving up root also gives up
      // the right to change the others. EPERM is accepted for a caller that is not root; the two
      // calls below then succeed if it already runs under these ids.
      if (setgroups(0, nullptr) != 0 && errno != EPERM) _exit(126);
      if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(126);
    }
    // A blocked-signal mask also survives an exec, so it is emptied for signals to arrive.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Set last: the limit is for the binary, not for what the child does
    // before it.
    if (options.data_limit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.data_limit);
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
    }
    if (envp.empty())
      execv(binary.c_str(), argv.data());
    else
      execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: holding a write end itself, it would
  // never see end of file on the output pipes.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Child child{pid, in[1], out[0], err[0], master};
  if (!options.stdin_data.empty()) {
    // A child that exits without reading its input makes the write fail with EPIPE rather than
    // killing the test process. The setting stays in force for the process afterwards.
    signal(SIGPIPE, SIG_IGN);
    write_all(master >= 0 ? master : child.stdin_fd, options.stdin_data.data(), options.stdin_data.size());
  }
  if (!keep_stdin_open) {
    close(child.stdin_fd);
    child.stdin_fd = -1;
  }
  return child;
}

// Call once per child, as it closes the pipes and reaps the process. On a timeout the child is
// killed, what is left in the pipes is still collected, and a child ended by that kill gives
// term_signal 9 with exit_status -1.
RunResult finish(Child& child, int timeout_seconds) {
  RunResult result;
  if (child.stdin_fd >= 0) {
    close(child.stdin_fd);
    child.stdin_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fds[2] = {{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                      std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(child.pid, SIGKILL);
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // poll reports a hang-up even though only POLLIN was requested, so a closed pipe gets here
      // and read returns 0. Setting the entry to -1 makes poll skip it from then on.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (n < 0 && errno != EINTR)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) {
      drain(p.fd, p.fd == child.stdout_fd ? result.out : result.err);
      close(p.fd);
    }
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  child.pid = -1;
  // Closed only now: a terminal that goes away hangs up its session.
  if (child.terminal_fd >= 0) {
    close(child.terminal_fd);
    child.terminal_fd = -1;
  }
  return result;
}

bool type_on_terminal(const Child& child, const std::string& keys) {
  return child.terminal_fd >= 0 && write_all(child.terminal_fd, keys.data(), keys.size());
}

RunResult run_unitsplit(const RunOptions& options) {
  Child child = spawn_unitsplit(options, false);
  return finish(child, options.timeout_seconds);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The sort is needed because directory iteration has no specified order.
std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_dir(dir)) files[name] = read_file(dir + "/" + name);
  return files;
}

std::string echo_line(const std::string& name) {
  std::string line = " " + name;
  // One blank plus 256 columns makes 257. The name "a.f" gets 253 blanks after it, and a name
  // longer than 256 is cut.
  line.resize(257, ' ');
  return line + "\n";
}

std::string perror_line(const std::string& context, int error) {
  return context + ": " + std::strerror(error) + "\n";
}

std::string corpus_file(const std::string& name) {
  std::string path = source_dir() + "/../shared/corpus/" + name;
  return file_exists(path) ? path : std::string();
}

}  // namespace e2e

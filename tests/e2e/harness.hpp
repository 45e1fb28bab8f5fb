#pragma once
// Runs the real unitsplit binary in a child process and collects what it
// leaves: exit status, standard output, standard error, files.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A fresh directory under /tmp, open to every user, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunOptions {
  std::vector<std::string> args;  // command-line arguments after the program name
  std::string stdin_data;        // written to standard input, then closed
  std::string cwd;               // working directory of the child
  bool unprivileged = false;     // run as uid/gid 65534 (a copy of the binary)
  long file_size_limit = -1;     // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  bool ignore_sigint = false;    // start with SIGINT ignored
  bool ignore_sigquit = false;   // start with SIGQUIT ignored
  bool ignore_sigpipe = false;   // start with SIGPIPE ignored
  std::string stdout_path;       // standard output to this file instead of a pipe
  std::string stdin_path;        // standard input from this file instead of stdin_data
  // Descriptors of the caller's to use as standard input or output; the caller
  // keeps them, to look at a shared file offset or a pipe after the run.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;            // likewise for standard error
  int timeout_seconds = 120;     // a run that takes longer is killed and fails
  long data_limit = -1;          // RLIMIT_DATA in bytes, -1 for none
  // Standard input is the slave of a new pseudo-terminal, which is also the
  // child's controlling terminal (the child leads a session of its own);
  // stdin_data is typed on it. Standard output and error stay pipes.
  bool terminal_stdin = false;
  std::vector<int> closed_fds;   // standard descriptors closed when the run starts
  std::vector<int> ignored_signals;  // more signals ignored when the run starts
  std::string program_name = "unitsplit";  // argv[0]
  std::vector<std::string> environment;  // NAME=value entries added to the child's environment
};

struct RunResult {
  int exit_status = -1;  // exit code, or -1 when killed by a signal
  int term_signal = 0;   // signal that ended the child, if any
  bool timed_out = false;
  std::string out;
  std::string err;
};

// The binary under test, or a copy reachable by the unprivileged user.
std::string unitsplit_binary();
// The library that changes an output name at an exact open of the binary
// (tests/shim/name_swap.cpp), where the unprivileged user reaches it.
std::string name_swap_shim();
std::string source_dir();

RunResult run_unitsplit(const RunOptions& options);

// A child that keeps running while the test talks to it (signal tests).
struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  int terminal_fd = -1;  // master side of the pseudo-terminal, if any
};
Child spawn_unitsplit(const RunOptions& options, bool keep_stdin_open);
// Types `keys` on the child's terminal, as a user would at its keyboard.
bool type_on_terminal(const Child& child, const std::string& keys);
// Waits for the child (bounded) and collects the rest of its output.
RunResult finish(Child& child, int timeout_seconds = 120);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::string& dir);
// The content of every entry of a directory, by name.
std::map<std::string, std::string> files_of(const std::string& dir);

// The echo line for an output name: a blank, the name padded to 256, a line end.
std::string echo_line(const std::string& name);
// The report line perror would write: "<context>: <strerror(errno)>\n".
std::string perror_line(const std::string& context, int error);

// Path of a real source of the shared corpus, or empty when it is absent.
std::string corpus_file(const std::string& name);

}  // namespace e2e

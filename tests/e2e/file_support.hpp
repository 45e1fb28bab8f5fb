#pragma once
// Set-up and checking helpers for the end-to-end tests that care about the
// files themselves: identities, modes, owners, links, the file-creation mask.
// A set-up step that fails throws, so the test fails loudly instead of
// checking a directory that is not what it claims to be.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "skips.hpp"

namespace e2e {

// The user and group of RunOptions::unprivileged.
constexpr uid_t UNPRIVILEGED_UID = 65534;
constexpr gid_t UNPRIVILEGED_GID = 65534;

inline void must(int rc, const std::string& what) {
  if (rc != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}

inline struct stat stat_of(const std::string& path) {
  struct stat status;
  must(stat(path.c_str(), &status), "stat " + path);
  return status;
}

inline struct stat lstat_of(const std::string& path) {
  struct stat status;
  must(lstat(path.c_str(), &status), "lstat " + path);
  return status;
}

inline mode_t permission_bits(const std::string& path) { return stat_of(path).st_mode & 07777; }

inline void make_dir(const std::string& path, mode_t mode) {
  must(mkdir(path.c_str(), mode), "mkdir " + path);
  must(chmod(path.c_str(), mode), "chmod " + path);
}

inline void set_mode(const std::string& path, mode_t mode) { must(chmod(path.c_str(), mode), "chmod " + path); }

inline void set_owner(const std::string& path, uid_t uid, gid_t gid) {
  must(chown(path.c_str(), uid, gid), "chown " + path);
}

inline void make_symlink(const std::string& target, const std::string& path) {
  must(symlink(target.c_str(), path.c_str()), "symlink " + path);
}

inline void make_hard_link(const std::string& existing, const std::string& path) {
  must(link(existing.c_str(), path.c_str()), "link " + path);
}

inline std::string link_target(const std::string& path) {
  char buffer[4096];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n < 0) throw std::runtime_error("readlink " + path + ": " + std::strerror(errno));
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The file-creation mask of the test process, inherited by every child
// spawned while the scope lasts.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
  ~UmaskScope() { umask(saved_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t saved_;
};

// Runs the splitter in `cwd` with `value` as the one line on standard input.
inline RunResult run_in(const std::string& cwd, const std::string& value, bool unprivileged = false) {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = value + "\n";
  options.unprivileged = unprivileged;
  return run_unitsplit(options);
}

// Runs unitsplit in `dir` with `args`, `stdin_data` on its standard input.
inline RunResult run_here(const TempDir& dir, std::vector<std::string> args, const std::string& stdin_data = "") {
  RunOptions options;
  options.cwd = dir.path();
  options.args = std::move(args);
  options.stdin_data = stdin_data;
  return run_unitsplit(options);
}

// A unit of fixed-form text: its header, `body_lines` numbered statements, END.
inline std::string unit_text(const std::string& name, int body_lines) {
  std::string text = "      subroutine " + name + "\n";
  for (int i = 0; i < body_lines; ++i) text += "      x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return text + "      end\n";
}

// The fields of a listing line (without its line end): OUTPUT, KIND, FIRST,
// LAST and SOURCE, split at the tabs.
inline std::vector<std::string> listing_fields(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t tab; (tab = row.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(row.substr(at, tab - at));
  fields.push_back(row.substr(at));
  return fields;
}

}  // namespace e2e

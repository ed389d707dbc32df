// linecheck: runs a command and checks its output line by line against a
// file of expected lines, so that a failure names the line that differs.
//
//   linecheck [--fails] EXPECTED -- COMMAND [ARGS...]
//
// Each line of EXPECTED is an extended regular expression that one whole line
// of the output (standard output and error together, a line's closing CR
// dropped) must match; \t in it stands for a tab. Expected lines match
// output lines that follow one another; a line "..." lets any number of
// output lines come between. The first expected line may match anywhere, and
// what follows the last is not looked at. The command must end with status
// 0, or with --fails with another status (a script in which a command
// failed).
//
// The output is passed on as it comes. A mismatch prints the first expected
// line that was not found and the output around where it should have been.
#include <regex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Expected {
  std::string text;  // as written
  unsigned number;   // its line in the file
  bool gap_before;   // "..." stands before it
  std::shared_ptr<regex_t> re;
};

std::string tabs(const std::string& p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 1 < p.size()) {
      if (p[i + 1] == 't') {
        out += '\t';
      } else {
        out += p[i];
        out += p[i + 1];
      }
      ++i;
    } else {
      out += p[i];
    }
  }
  return out;
}

bool read_expected(const char* file, std::vector<Expected>& lines) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "linecheck: cannot read %s\n", file);
    return false;
  }
  bool gap = true;  // the first line may match anywhere
  unsigned number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "...") {
      gap = true;
      continue;
    }
    auto re = std::shared_ptr<regex_t>(new regex_t, [](regex_t* r) {
      regfree(r);
      delete r;
    });
    std::string whole = "^(" + tabs(line) + ")$";
    if (int rc = regcomp(re.get(), whole.c_str(), REG_EXTENDED | REG_NOSUB)) {
      char msg[256];
      regerror(rc, re.get(), msg, sizeof msg);
      std::fprintf(stderr, "linecheck: %s:%u: not a regular expression (%s): %s\n", file, number, msg,
                   line.c_str());
      return false;
    }
    lines.push_back({line, number, gap, re});
    gap = false;
  }
  return true;
}

// Runs the command with its output into `output` (and passed on); answers
// its wait status, or -1 if it could not be run.
int run(char** argv, std::string& output) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[0], argv);
    std::fprintf(stderr, "linecheck: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
    fwrite(buf, 1, static_cast<size_t>(n), stdout);
    std::fflush(stdout);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool matches(const Expected& e, const std::string& line) { return regexec(e.re.get(), line.c_str(), 0, nullptr, 0) == 0; }

void show(const std::vector<std::string>& out, size_t from, size_t to, size_t mark) {
  for (size_t i = from; i < to && i < out.size(); ++i)
    std::printf("%s %5zu | %s\n", i == mark ? ">" : " ", i + 1, out[i].c_str());
  if (mark >= out.size()) std::printf(">       | (end of output)\n");
}

// Checks the expected lines in order: each run of adjacent lines goes to the
// first place after the previous run where all of it matches. Answers
// whether all were found; otherwise prints what was not.
bool check(const std::vector<Expected>& expected, const std::vector<std::string>& out, const char* file) {
  size_t at = 0;          // the output line the next run may start at
  size_t last_found = 0;  // one past the output line the last expected line matched
  for (size_t e = 0; e < expected.size();) {
    size_t end = e + 1;
    while (end < expected.size() && !expected[end].gap_before) ++end;
    size_t run = end - e;
    // The first start at or after `at` where the whole run matches;
    // otherwise where the most of it does.
    size_t best_start = at, best_len = 0;
    bool found = false;
    for (size_t s = at; s < out.size(); ++s) {
      size_t n = 0;
      while (n < run && s + n < out.size() && matches(expected[e + n], out[s + n])) ++n;
      if (n == run) {
        best_start = s;
        found = true;
        break;
      }
      if (n > best_len) {
        best_len = n;
        best_start = s;
      }
    }
    if (!found) {
      const Expected& missing = expected[e + best_len];
      std::printf("\nlinecheck: %s:%u: expected line not found:\n    %s\n", file, missing.number,
                  missing.text.c_str());
      if (best_len > 0) {
        size_t where = best_start + best_len;
        std::printf("where it should follow output line %zu (matched by %s:%u); the output there:\n", where,
                    file, expected[e + best_len - 1].number);
        show(out, where >= 4 ? where - 4 : 0, where + 4, where);
      } else if (e == 0) {
        std::printf("anywhere in the output\n");
      } else {
        std::printf("anywhere after output line %zu (matched by %s:%u); the output from there:\n", last_found,
                    file, expected[e - 1].number);
        show(out, last_found >= 3 ? last_found - 3 : 0, last_found + 6, last_found);
      }
      return false;
    }
    at = best_start + run;
    last_found = at;
    e = end;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool fails = false;
  int i = 1;
  if (i < argc && !std::strcmp(argv[i], "--fails")) {
    fails = true;
    ++i;
  }
  if (argc - i < 3 || std::strcmp(argv[i + 1], "--")) {
    std::fprintf(stderr, "usage: linecheck [--fails] EXPECTED -- COMMAND [ARGS...]\n");
    return 2;
  }
  const char* file = argv[i];
  std::vector<Expected> expected;
  if (!read_expected(file, expected)) return 2;
  if (expected.empty()) {
    std::fprintf(stderr, "linecheck: %s expects no line\n", file);
    return 2;
  }
  std::string output;
  int status = run(argv + i + 2, output);
  if (status == -1) {
    std::fprintf(stderr, "linecheck: cannot run %s\n", argv[i + 2]);
    return 2;
  }
  bool ok = check(expected, split(output), file);
  if (WIFSIGNALED(status)) {
    std::printf("\nlinecheck: %s was ended by signal %d\n", argv[i + 2], WTERMSIG(status));
    return 1;
  }
  int code = WEXITSTATUS(status);
  if (fails && code == 0) {
    std::printf("\nlinecheck: %s ended with status 0, but a command in it was to fail\n", argv[i + 2]);
    ok = false;
  } else if (!fails && code != 0) {
    std::printf("\nlinecheck: %s ended with status %d\n", argv[i + 2], code);
    ok = false;
  }
  return ok ? 0 : 1;
}

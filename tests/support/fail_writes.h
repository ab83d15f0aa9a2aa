// A disk that takes no more bytes, for tests: while a fail_writes guard lives, every write
// of this process to a file fails (the file-size limit is 0 and SIGXFSZ is ignored), as it
// does on a full disk. Keep the guard's scope to the writes themselves: test output to a
// file would fail too.
#pragma once

#include <signal.h>
#include <sys/resource.h>

struct fail_writes {
  struct rlimit old_limit;
  struct sigaction old_action;
  fail_writes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit none = old_limit;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~fail_writes() {
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
  }
  fail_writes(const fail_writes&) = delete;
  fail_writes& operator=(const fail_writes&) = delete;
};

// Exclusive temporary files (see tempfile.h).
#include "rez/tempfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace {

constexpr int kNameLetters = 6;
constexpr int kMaxDraws = 100;

std::string RandomLetters() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Each thread seeds its own engine once, so concurrent callers never share generator state.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // The top index is sizeof minus 2, which leaves out the terminating NUL and draws from the 62
  // letters and digits.
  std::uniform_int_distribution<int> pick(0, int(sizeof kAlphabet) - 2);
  std::string s;
  for (int i = 0; i < kNameLetters; ++i) s += kAlphabet[pick(engine)];
  return s;
}

}  // namespace

int ZQCreateExclusiveTemp(const std::string& dir, const std::string& prefix, mode_t mode,
                          std::string* path) {
  // An empty dir means the current directory.
  const std::string base = (dir.empty() ? std::string(".") : dir) + "/" + prefix;
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    std::string name = base + RandomLetters();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      *path = std::move(name);
      return fd;
    }
    // Any other failure, such as a missing folder or denied access, ends the search at once with
    // open's errno.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

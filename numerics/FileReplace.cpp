// The safe replacement of a file: written beside it, flushed, read back, renamed. The
// system calls of a POSIX system are kept to this unit.

#include "numerics/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace sarvenna {

void (*FileReplaceStepHook)(int step) = nullptr;

namespace {

// Bytes passed to the file system at a time; each is a point at which a save may stop.
constexpr std::size_t kChunk = 1 << 16;
// Links followed before a path counts as a loop.
constexpr int kMaxLinks = 40;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw EFileReplace(what + " " + path.string() + ": " + std::strerror(errno));
}

class TStep {
 public:
  void operator()() {
    if (FileReplaceStepHook) FileReplaceStepHook(next_);
    ++next_;
  }

 private:
  int next_ = 0;
};

// The file a path stands for: symbolic links followed, also a link to a file not yet there.
std::filesystem::path FollowLinks(std::filesystem::path path) {
  std::error_code error;
  for (int hops = 0; std::filesystem::is_symlink(path, error); ++hops) {
    if (hops == kMaxLinks) {
      errno = ELOOP;
      Fail("Cannot follow the links of", path);
    }
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) {
      errno = error.value();
      Fail("Cannot read the link", path);
    }
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return path;
}

void WriteAll(int fd, const std::string& bytes, const std::filesystem::path& path, TStep& step) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(kChunk, bytes.size() - done);
    const ssize_t written = ::write(fd, bytes.data() + done, piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", path);
    }
    done += static_cast<std::size_t>(written);
    step();
  }
}

void SyncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("Cannot open the folder", folder);
  const int synced = ::fsync(fd);
  ::close(fd);
  if (synced != 0) Fail("Cannot flush the folder", folder);
}

// The permission bits a new file gets: 0666 less the process's file mode mask, read where
// the kernel shows it, so that no other thread's files are made with a changed mask.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::filesystem::path ReplacementFileName(const std::filesystem::path& path) {
  std::filesystem::path temporary = FollowLinks(path);
  temporary += ".saving";
  return temporary;
}

void ReplaceFile(const std::filesystem::path& path,
                 const std::function<void(std::ostream&)>& write,
                 const std::function<void(std::istream&)>& check) {
  const std::filesystem::path target = FollowLinks(path);
  std::filesystem::path temporary = target;
  temporary += ".saving";

  // The permission bits of the file replaced, or those the process's mask gives a new file.
  mode_t mode = NewFileMode();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      errno = EISDIR;
      Fail("Not a file:", target);
    }
    // Root may write anything: a file nobody may write is refused for every user.
    if ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      errno = EACCES;
      Fail("The file is read-only:", target);
    }
    mode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    Fail("Cannot open", target);
  }

  std::ostringstream content;
  write(content);
  const std::string bytes = std::move(content).str();

  TStep step;
  step();
  // A leftover of a save that was stopped is ours to remove; it may even be a link, which
  // is removed rather than followed.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) Fail("Cannot remove", temporary);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("Cannot create", temporary);
  try {
    step();
    WriteAll(fd, bytes, temporary, step);
    // The bits are set on the file itself: the process's mask must not narrow them.
    if (::fchmod(fd, mode) != 0) Fail("Cannot set the permissions of", temporary);
    if (::fsync(fd) != 0) Fail("Cannot flush", temporary);
    step();
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) Fail("Cannot write", temporary);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  try {
    std::ifstream back(temporary, std::ios::binary);
    if (!back) Fail("Cannot read back", temporary);
    try {
      check(back);
    } catch (const std::exception& e) {
      throw EFileReplace("The saved file does not read back (" + std::string(e.what()) + "): " +
                         target.string());
    }
    step();
    if (::rename(temporary.c_str(), target.c_str()) != 0) Fail("Cannot replace", target);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  step();
  SyncFolder(target);
  step();
}

}  // namespace sarvenna

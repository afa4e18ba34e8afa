/*
 * Lets the first start of a program own a Unix socket and later starts pass their arguments to it.
 * acquire does both halves: under a file lock it tries to connect and hand over, and if nobody
 * answers it binds the socket and builds a SingleInstance around it. From then on a thread runs
 * Impl::serve, taking one connection at a time and running the callback there. A message is a
 * four-byte length, a JSON body and a one-byte answer, so hand_over and serve_one must change
 * together.
 */
#include "ide/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/json/value.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/os_error.hpp"

namespace morvik::ide::shell {
namespace {

using Json = nlohmann::ordered_json;
// Largest JSON body, 1,048,576 bytes. The sender checks it before writing, the receiver before it
// allocates the buffer.
constexpr std::uint32_t k_max_message = 1 << 20;

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // send may take fewer bytes than asked, hence the loop. Without MSG_NOSIGNAL a peer that has
    // closed would raise SIGPIPE, which by default ends the process.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes, giving up after `timeout_ms` of silence.
bool read_all(int fd, void* data, std::size_t size, int timeout_ms) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    pollfd pfd{fd, POLLIN, 0};
    // The timeout starts anew with each wait, so a peer that sends slowly but steadily may take
    // longer than it in total.
    int r = ::poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Zero-filled and copied one byte short, so the path stays NUL-terminated. acquire turns away
  // paths that would be cut off here.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// Connects to a running program; -1 when nobody listens there.
int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto addr = address_of(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends {"arguments":["m"],"cwd":"/"} as the length 29 and then those 29 bytes. The length goes in
// native byte order, since both ends run on one machine. True only once the answer byte 1 is back;
// a peer that refuses just closes, which read_all reports as failure.
bool hand_over(int fd, const std::vector<std::string>& arguments, const std::string& cwd) {
  std::string body;
  try {
    // Arguments can hold bytes that are not UTF-8; replace writes U+FFFD for them where the
    // default handler would throw.
    body = Json{{"arguments", arguments}, {"cwd", cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return false;
  }
  const auto size = static_cast<std::uint32_t>(body.size());
  unsigned char ack = 0;
  return size <= k_max_message && write_all(fd, &size, sizeof size) && write_all(fd, body.data(), body.size()) &&
         read_all(fd, &ack, 1, 5000) && ack == 1;
}

}  // namespace

std::expected<std::filesystem::path, std::string> single_instance_socket_path(const std::string& identifier) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / (identifier + ".sock");
  std::error_code ec;
  // For identifier app and user 1000 the folder is app-1000, so people sharing the temporary
  // folder don't collide.
  auto dir = std::filesystem::temp_directory_path(ec) / (identifier + "-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("the single-instance folder " + dir.string() +
                           " could not be made: " + text::os_error_text(errno));
  struct stat st {};
  // A folder that existed already gets past mkdir, so its owner and mode are tested here. lstat
  // doesn't follow a symbolic link, so a link fails S_ISDIR; 077 catches any right for group or
  // others.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected("the single-instance folder " + dir.string() + " is not private to this user");
  return dir / "instance.sock";
}

struct SingleInstance::Impl {
  int listener = -1;
  int wake[2] = {-1, -1};
  std::filesystem::path path;
  OnSecond on_second;
  std::thread thread;

  void serve() {
    runtime::name_this_thread("single-instance");
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the listener, so a shutdown wins over a waiting connection.
      if (fds[1].revents) return;
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve_one(fd);
      ::close(fd);
    }
  }

  void serve_one(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
    std::uint32_t size = 0;
    if (!read_all(fd, &size, sizeof size, 2000) || size > k_max_message) return;
    std::string body(size, '\0');
    if (!read_all(fd, body.data(), size, 2000)) return;
    const auto message = json::parse(body, json::Keys::last_wins);
    if (!message) return;
    const json::Value* given = message->root().find("arguments");
    const json::Value* cwd = message->root().find("cwd");
    if (!given || !given->is_array() || !cwd || !cwd->is_string()) return;
    std::vector<std::string> arguments;
    for (const json::Value& a : given->elements()) {
      if (!a.is_string()) return;
      arguments.emplace_back(a.string());
    }
    // Answered before the callback runs, so the later start can end without waiting for it, and a
    // callback that throws doesn't turn the hand-over into an error.
    const unsigned char ack = 1;
    write_all(fd, &ack, 1);
    // An exception leaving a thread's function ends the whole process, so it is caught and
    // reported here.
    try {
      if (on_second) on_second(std::move(arguments), std::string(cwd->string()));
    } catch (...) {
      runtime::on_task_panic(runtime::current_panic_text());
    }
  }
};

SingleInstance::SingleInstance(int listener, std::filesystem::path path, OnSecond on_second)
    : impl_(std::make_unique<Impl>()) {
  impl_->listener = listener;
  impl_->path = std::move(path);
  impl_->on_second = std::move(on_second);
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the single-instance listener");
  // Started last, since serve uses the listener, the pipe and the callback. The raw pointer stays
  // valid because the destructor joins the thread before impl_ goes.
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

// Waits for a callback in progress to return, so it must not run on the listener's thread, which
// can't join itself. The descriptors are closed after the join because serve polls them until
// then.
SingleInstance::~SingleInstance() {
  const char byte = 0;
  (void)!::write(impl_->wake[1], &byte, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->listener);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
  std::error_code ec;
  std::filesystem::remove(impl_->path, ec);
}

std::expected<std::pair<SingleInstance::Outcome, std::unique_ptr<SingleInstance>>, std::string> SingleInstance::acquire(
    const std::filesystem::path& socket_path, const std::vector<std::string>& arguments,
    const std::string& working_folder, OnSecond on_second) {
  if (socket_path.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return std::unexpected("the single-instance socket path is too long: " + socket_path.string());
  // Two starts at once decide one after the other, so a stale socket is never removed under a
  // program that is just starting to listen.
  const std::string lock_path = socket_path.string() + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0)
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  // Closing the descriptor releases the lock on every way out of acquire, after the socket is
  // listening or the hand-over is settled.
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (int fd = connect_to(socket_path); fd >= 0) {
      const bool handed = hand_over(fd, arguments, working_folder);
      ::close(fd);
      if (handed) return std::pair{Outcome::handed_over, std::unique_ptr<SingleInstance>()};
      return std::unexpected("the running Morvik did not take this start's arguments");
    }
    // Nobody listens: a socket file left by a program that died is removed, then we listen.
    struct stat st {};
    if (::lstat(socket_path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return std::unexpected("something else lies at " + socket_path.string());
      ::unlink(socket_path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("no socket for single-instance handling: " + text::os_error_text(errno));
    auto addr = address_of(socket_path);
    // The umask limits the rights of the new socket file but belongs to the whole process, so it
    // is put back right after bind. errno is saved before later calls can change it.
    const mode_t old = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int bind_error = errno;
    ::umask(old);
    if (bound == 0 && ::listen(fd, 8) == 0)
      return std::pair{Outcome::first,
                       std::unique_ptr<SingleInstance>(new SingleInstance(fd, socket_path, std::move(on_second)))};
    ::close(fd);
    if (bind_error != EADDRINUSE)
      return std::unexpected("the single-instance socket could not be made: " + text::os_error_text(bind_error));
    // Another start won the race; hand over to it on the next round.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::unexpected("the single-instance socket stayed busy");
}

}  // namespace morvik::ide::shell

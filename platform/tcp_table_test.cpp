#include "platform/tcp_table.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.hpp"

namespace morvik::platform {
namespace {

// A listening socket on 127.0.0.1 at a port the system picks.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  // Accepts one connection and gives the peer's port.
  std::uint16_t accept_peer_port() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    EXPECT_GE(accepted, 0);
    accepted_.push_back(accepted);
    return ntohs(peer.sin_port);
  }
  std::vector<int> accepted_;
};

// A connection from this process to the listener: its descriptor and its own port.
std::pair<int, std::uint16_t> connect_to(Listener& listener) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return {fd, listener.accept_peer_port()};
}

// The owner of the connection of `ends`, found as the tool server finds it.
std::expected<std::optional<std::uint32_t>, std::string> owner_of(const TcpEnds& ends,
                                                                  std::span<const std::uint32_t> likely = {}) {
  auto socket = tcp_connection_socket(ends);
  if (!socket) return std::unexpected(socket.error());
  if (!*socket) return std::nullopt;
  return tcp_socket_owner(**socket, likely);
}

TEST(TcpConnectionOwner, FindsTheProcessAtTheOtherEndOfALoopbackConnection) {
  Listener listener;

  // A connection this process holds.
  const auto [own, own_port] = connect_to(listener);
  auto owner = owner_of({own_port, listener.port});
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(*owner, static_cast<std::uint32_t>(::getpid()));

  // One a child holds, found with and without naming it among the likely owners.
  Command command;
  command.program = "bash";
  command.args = {"-c", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port) + "; sleep 30"};
  auto child = spawn(command);
  ASSERT_TRUE(child);
  const std::uint16_t child_port = listener.accept_peer_port();
  const auto child_pid = static_cast<std::uint32_t>(child->pid());
  for (const std::vector<std::uint32_t>& likely :
       {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{child_pid}}) {
    owner = owner_of({child_port, listener.port}, likely);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(*owner, child_pid);
  }
  const auto child_socket = tcp_connection_socket({child_port, listener.port});
  ASSERT_TRUE(child_socket && *child_socket);
  EXPECT_TRUE(process_holds_socket(child_pid, **child_socket));
  EXPECT_FALSE(process_holds_socket(static_cast<std::uint32_t>(::getpid()), **child_socket));

  // The server's own end is listed the other way round, so the ports must not be swapped.
  owner = owner_of({listener.port, own_port});
  ASSERT_TRUE(owner);
  EXPECT_EQ(*owner, static_cast<std::uint32_t>(::getpid()));

  ::close(own);
  for (int fd : listener.accepted_) ::close(fd);
}

TEST(TcpConnectionOwner, AConnectionThatIsNotListedGivesNone) {
  Listener listener;
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  for (const TcpEnds& ends :
       {TcpEnds{1, listener.port, std::nullopt, std::nullopt}, TcpEnds{1, listener.port, loopback, loopback}}) {
    auto socket = tcp_connection_socket(ends);
    ASSERT_TRUE(socket) << socket.error();
    EXPECT_FALSE(socket->has_value());
  }
}

TEST(TcpConnectionOwner, AConnectionAskedByItsFourEndsKeepsOneCookieThatNoOtherConnectionHas) {
  Listener listener;
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  const auto [first, first_port] = connect_to(listener);
  const auto [second, second_port] = connect_to(listener);
  const auto read = [&](std::uint16_t port) {
    auto socket = tcp_connection_socket({port, listener.port, loopback, loopback});
    EXPECT_TRUE(socket && *socket);
    return socket && *socket ? **socket : TcpSocket{};
  };
  const TcpSocket once = read(first_port);
  ASSERT_TRUE(once.cookie);
  EXPECT_EQ(read(first_port).cookie, once.cookie);
  EXPECT_NE(read(second_port).cookie, once.cookie);
  // The ports alone find the same socket in the table, without a cookie.
  const auto listed = tcp_connection_socket({first_port, listener.port});
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ((*listed)->inode, once.inode);
  EXPECT_FALSE((*listed)->cookie);
  ::close(first);
  ::close(second);
  for (int fd : listener.accepted_) ::close(fd);
}

}  // namespace
}  // namespace morvik::platform

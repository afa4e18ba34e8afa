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

TEST(TcpConnectionOwner, FindsTheProcessAtTheOtherEndOfALoopbackConnection) {
  Listener listener;

  // A connection this process holds.
  const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener.port);
  ASSERT_EQ(::connect(own, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::uint16_t own_port = listener.accept_peer_port();
  auto owner = tcp_connection_owner(own_port, listener.port);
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
    owner = tcp_connection_owner(child_port, listener.port, likely);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(*owner, child_pid);
  }

  // The server's own end is listed the other way round, so the ports must not be swapped.
  owner = tcp_connection_owner(listener.port, own_port);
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
    auto owner = tcp_connection_owner(ends);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_FALSE(owner->has_value());
  }
}

}  // namespace
}  // namespace morvik::platform

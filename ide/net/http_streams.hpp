#pragma once
// Chunked answers that stay open, all written by one thread: a stream's connection is handed here
// once its head is sent, so that an open stream holds a descriptor and the few chunks its client
// has not taken yet, not a thread. Each stream's end of the connection is watched, so a client
// that goes is noticed at once; one that does not take what it is sent within the write time is
// closed. Streams are counted by holder, so that one holder cannot take every place.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"

namespace morvik::net {

struct HttpStreamLimits {
  std::size_t streams = 0;                  // open at once
  std::size_t holder_streams = 0;           // of them, one holder's
  std::size_t waiting_chunks = 0;           // a stream's chunks not yet taken; one sent past it is dropped
  std::chrono::milliseconds write_time{0};  // for a stream's waiting chunks to be taken
  std::chrono::milliseconds check_time{0};  // between two looks at whether each stream is still wanted
  std::chrono::milliseconds quiet_time{0};  // of silence, after which a stream is sent `quiet_chunk`
  std::string quiet_chunk;
};

class HttpStreams {
  struct Shared;

 public:
  // A place for one more stream of a holder, kept until a connection takes it or it is dropped.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class HttpStreams;
    Place(std::shared_ptr<Shared> shared, std::string holder);
    std::shared_ptr<Shared> shared_;
    std::string holder_;
  };

  // Starts the streams' thread. `wanted` says whether a holder's streams may stay open; it is
  // asked on that thread before every send and at every check, and must be quick.
  static std::expected<std::unique_ptr<HttpStreams>, std::string> start(
      HttpStreamLimits limits, std::function<bool(const std::string& holder)> wanted);
  ~HttpStreams();  // stops
  HttpStreams(const HttpStreams&) = delete;
  HttpStreams& operator=(const HttpStreams&) = delete;

  enum class Full : std::uint8_t { holder, all };
  // A place for one more stream of `holder`, or which limit is reached. Safe from any thread.
  std::expected<Place, Full> reserve(const std::string& holder);
  // Takes the connection of a place, whose chunked answer's head was sent, and sends `first` as its
  // first chunk. Safe from any thread; after `stop` the connection is closed at once.
  void hold(Place place, platform::UniqueFd socket, std::string first);
  // Sends `chunk` to every open stream whose holder is still wanted, and ends the others. Does not
  // wait for the streams; safe from any thread.
  void send(std::string chunk);
  // How many streams are open (or have their place) now.
  std::size_t open() const;
  // Ends every stream (with the last chunk, where its client takes it at once) and the thread;
  // idempotent.
  void stop();

 private:
  struct Loop;
  explicit HttpStreams(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace morvik::net

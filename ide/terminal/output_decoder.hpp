#pragma once
// Turns a terminal's output bytes, read in pieces of any size, into UTF-8 text pieces with their
// "output" events: a character split between two reads is kept back until it is whole, and invalid
// bytes become U+FFFD (one per maximal invalid sequence). Near the start of the output it also
// finds the one cursor-position query (ESC [ 6 n) that programs send to learn where they are: the
// query is taken out of the text and reported so the reader can answer it. Output is never held
// back waiting for the query; only the bytes of a query cut off at the end of a read wait for the
// next read.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvik::ide {

class OutputDecoder {
 public:
  struct Piece {
    // Decoded text to show; may be empty. It lies in the bytes taken when they needed no change,
    // else in the decoder, and holds until the next take.
    std::string_view text;
    std::string event;          // the text's "output" event (`output_event_json`); empty with it
    bool answer_query = false;  // the query was found in this read: answer it now
  };

  // Takes the bytes of one read. Text that is valid UTF-8, as output mostly is, is checked on the
  // pass that writes its event and is not copied.
  Piece take(std::string_view bytes);
  // At the end of the output: whatever is still kept back, with incomplete characters as U+FFFD.
  std::string finish();
  // Whether the query may still come (and the reader should keep its way to answer it).
  bool answering() const { return answering_; }

 private:
  void decode(std::string_view bytes, Piece& piece);

  bool answering_ = true;
  std::size_t seen_ = 0;  // bytes passed on while answering
  std::string held_;      // the start of a query cut off at the end of a read
  std::string carry_;     // the start of a character cut off at the end of a read
  std::string joined_;    // the bytes of a read joined with what was kept back from the last one
  std::string repaired_;  // text that was not valid UTF-8, repaired
};

}  // namespace morvik::ide

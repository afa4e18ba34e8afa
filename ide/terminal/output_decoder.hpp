#pragma once
// Turns a terminal's output bytes, read in pieces of any size, into pieces of whole characters: a
// character split between two reads is kept back until it is whole. Bytes that are not UTF-8 are
// passed on as they came; the screen reads them, and writes them into the output event, as U+FFFD
// (one per maximal invalid sequence). Near the start of the output it also finds the one
// cursor-position query (ESC [ 6 n) that programs send to learn where they are: the query is taken
// out of the text and reported so the reader can answer it. Output is never held back waiting for
// the query; only the bytes of a query cut off at the end of a read wait for the next read.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvik::ide {

class OutputDecoder {
 public:
  struct Piece {
    // Text to show, of whole characters; may be empty. It lies in the bytes taken when it is all
    // of them, else in the decoder, and holds until the next take.
    std::string_view text;
    bool answer_query = false;  // the query was found in this read: answer it now
  };

  // Takes the bytes of one read.
  Piece take(std::string_view bytes);
  // At the end of the output: whatever is still kept back, with incomplete characters as U+FFFD.
  std::string finish();
  // Whether the query may still come (and the reader should keep its way to answer it).
  bool answering() const { return answering_; }

 private:
  std::string_view whole_characters(std::string_view bytes);

  bool answering_ = true;
  std::size_t seen_ = 0;  // bytes passed on while answering
  std::string held_;      // the start of a query cut off at the end of a read
  std::string carry_;     // the start of a character cut off at the end of a read
  std::string joined_;    // the bytes of a read joined with what was kept back from the last one
};

}  // namespace morvik::ide

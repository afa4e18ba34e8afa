/*
 * Ties the members of a capture offer and its two nested structs to their JSON keys. Each table is
 * built on the first call and then shared by reference, and an offer's JSON nests one Capture and
 * a list of Dropped, so a change to either table changes the offer too.
 */
#include "ide/inbox/capture_offer.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<Capture>& json_codec(json::Tag<Capture>) {
  using R = Capture;
  static const auto codec = json::record<R>("Capture")
                                .field("about", &R::about)
                                .field("productSaid", &R::product_said)
                                .field("now", &R::now)
                                .field("why", &R::why, json::defaulted)
                                .field("when", &R::when, json::defaulted)
                                .field("supersedes", &R::supersedes, json::defaulted)
                                .array_form();
  return codec;
}

const json::Record<Dropped>& json_codec(json::Tag<Dropped>) {
  // An undecided clause has no `settled` value, so that field alone may be absent.
  static const auto codec = json::record<Dropped>("Dropped")
                                .field("clause", &Dropped::clause)
                                .field("settled", &Dropped::settled, json::defaulted);
  return codec;
}

const json::Record<CaptureOffer>& json_codec(json::Tag<CaptureOffer>) {
  using R = CaptureOffer;
  // `class` is a C++ keyword, hence the member class_word behind that key. The last two fields are
  // left out when empty, so they must also be defaulted or such an offer could not be read back.
  static const auto codec = json::record<R>("CaptureOffer")
                                .field("repositoryPath", &R::repository_path)
                                .field("repositoryName", &R::repository_name)
                                .field("capture", &R::capture)
                                .field("class", &R::class_word, json::defaulted)
                                .field("classWhy", &R::class_why, json::defaulted)
                                .field("newBecause", &R::new_because, json::defaulted | json::omit_empty)
                                .field("dropped", &R::dropped, json::defaulted | json::omit_empty);
  return codec;
}

}  // namespace morvik::ide

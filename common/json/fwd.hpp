#pragma once
// Forward declarations of the JSON toolkit, for headers that declare a record's codec
// (`const json::Record<T>& json_codec(json::Tag<T>);`) without pulling the templates in, and the
// small holder of a union's value as a kind plus a payload.

namespace morvik::json {

template <class T>
struct Tag;
class Writer;
template <class T>
class Record;
template <class E>
class Words;
template <class V>
class Union;
template <class T, class F>
class Newtype;

// A union's value held as a kind plus a payload (read and written by Union<Kinded<K, P>>): word i of
// the union is the enumerator of K whose value is i (declare the enumerators in the words' order),
// and several words may share one payload type. The payload is a std::variant of the distinct
// types the words carry, or the one type they all carry; a word that carries nothing leaves it
// default-constructed. Any struct with an enumeration member `kind` and a member `payload` is read
// the same way.
template <class K, class P>
struct Kinded {
  K kind{};
  P payload{};
  friend bool operator==(const Kinded&, const Kinded&) = default;
};

}  // namespace morvik::json

#pragma once
// Forward declarations of the JSON toolkit, for headers that declare a record's codec
// (`const json::Record<T>& json_codec(json::Tag<T>);`) without pulling the templates in.

namespace morvik::json {

template <class T>
struct Tag;
template <class T>
class Record;
template <class E>
class Words;
template <class V>
class Union;
template <class T, class F>
class Newtype;

}  // namespace morvik::json

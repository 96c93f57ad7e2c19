#pragma once
// Bytes that a record carries as a JSON string of their base64 text (padded, standard alphabet), for payloads
// large enough that the text is worth never holding on its own: written straight into the JSON text (the
// alphabet needs no escape), read straight from the string (from its unescaped copy where it holds an escape),
// white space around the text allowed. A string that is not such text still reads, as no bytes with `decodes`
// false: the record is sound, and its owner refuses the bytes in its own words where it comes to them.
#include <string>

namespace zv::messages::json {

struct Base64Bytes {
  std::string bytes;
  bool decodes = true;

  friend bool operator==(const Base64Bytes&, const Base64Bytes&) = default;
};

}  // namespace zv::messages::json

// The request records of the product builders that arrive as command
// arguments: the service `Connection` of the build commands, the text
// product's `TextRequest` and the timetable board's `TimetableRequest`,
// with their readers, their compact JSON writers and the two forms in
// which a timetable request leaves the reader (the cache-key text and the
// geometry program's object).
#pragma once

#include <cstdint>
#include <string>

#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"

namespace brelvo {

struct Connection {
  std::string url;    // the publisher's online service
  std::string token;  // the user's token for it
};

struct TextRequest {
  json::Json parameters;  // the text product's settings, as sent
  std::uint64_t revision = 0;
};

struct TimetableRequest {
  json::Json settings;
  std::string machine = "bambu";
  json::Json stickers;  // null when absent
};

// Readers: `spec.read(value)` takes the object or the array form.
const json::RecordSpec<Connection>& connection_spec();               // "struct Connection"
const json::RecordSpec<TextRequest>& text_request_spec();            // "struct Request"
const json::RecordSpec<TimetableRequest>& timetable_request_spec();  // "struct Request"

// Compact JSON in declared member order; values held whole come out with
// their objects in byte order of names and their numbers in the kind they
// were read with.
void write_record(json::Writer& out, const Connection& connection);
void write_record(json::Writer& out, const TextRequest& request);
void write_record(json::Writer& out, const TimetableRequest& request);

// {"settings":...,"machine":...,"stickers":...}: the text a board's cache
// key is computed from.
std::string write_timetable_request_json(const TimetableRequest& request);
// The same three members as an object value, for the geometry program.
json::Json timetable_request_to_value(const TimetableRequest& request);

}  // namespace brelvo

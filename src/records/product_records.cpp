/*
 * Reads and writes the small request records that reach the product builders, with settings
 * carried through as unexamined JSON. Each spec is a static built on first use, and each text
 * writer follows the member order of its spec. A timetable request can leave in two forms, as
 * compact text through write_record or as a JSON object, and both must carry the same members.
 */
#include "records/product_records.h"

namespace brelvo {

const json::RecordSpec<Connection>& connection_spec() {
  static const auto spec = json::RecordSpec<Connection>("Connection")
                               .required("url", &Connection::url, json::Text{})
                               .required("token", &Connection::token, json::Text{});
  return spec;
}

const json::RecordSpec<TextRequest>& text_request_spec() {
  static const auto spec = json::RecordSpec<TextRequest>("Request")
                               .required("parameters", &TextRequest::parameters, json::Any{})
                               .required("revision", &TextRequest::revision, json::U64{});
  return spec;
}

const json::RecordSpec<TimetableRequest>& timetable_request_spec() {
  using R = TimetableRequest;
  // The default for machine is also the initializer of the struct field, so the two have to change
  // together. Absent stickers are stored as a JSON null.
  static const auto spec =
      json::RecordSpec<R>("Request")
          .required("settings", &R::settings, json::Any{})
          .defaulted("machine", &R::machine, json::Text{}, "bambu")
          .defaulted("stickers", &R::stickers, json::Any{}, json::Json(nullptr));
  return spec;
}

void write_record(json::Writer& out, const Connection& connection) {
  out.begin_object();
  out.key("url").string(connection.url);
  out.key("token").string(connection.token);
  out.end_object();
}

void write_record(json::Writer& out, const TextRequest& request) {
  out.begin_object();
  out.key("parameters").value(request.parameters);
  out.key("revision").u64(request.revision);
  out.end_object();
}

// The cache key of a board is computed from this text, so renaming or reordering a member changes
// the key for unchanged settings.
void write_record(json::Writer& out, const TimetableRequest& request) {
  out.begin_object();
  out.key("settings").value(request.settings);
  out.key("machine").string(request.machine);
  out.key("stickers").value(request.stickers);
  out.end_object();
}

std::string write_timetable_request_json(const TimetableRequest& request) {
  // The writer fills this string through a reference, so it is declared first and outlives the
  // writer.
  std::string text;
  json::Writer out(text);
  write_record(out, request);
  return text;
}

// All three members are set each time; without stickers the object still has the key, holding
// null.
json::Json timetable_request_to_value(const TimetableRequest& request) {
  json::Json value = json::Json::object();
  value["settings"] = request.settings;
  value["machine"] = request.machine;
  value["stickers"] = request.stickers;
  return value;
}

}  // namespace brelvo

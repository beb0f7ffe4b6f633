// Reads a stream the way the web view reads a custom scheme's answer: one
// 8 KiB read at a time, each asked for from within the answer to the last,
// the main loop turning in between. Counts the bytes and the turns.
#pragma once

#include <gio/gio.h>

#include <string>

namespace brelvo::testing {

struct WebViewRead {
  std::string bytes;
  int turns = 0;
  bool failed = false;
};

inline constexpr gsize kWebViewReadBlock = 8192;

inline WebViewRead read_like_the_web_view(GInputStream* stream) {
  struct Reader {
    GInputStream* stream;
    char block[kWebViewReadBlock];
    WebViewRead read;
    bool done = false;
    static void next(Reader* reader) {
      g_input_stream_read_async(reader->stream, reader->block, sizeof reader->block,
                                G_PRIORITY_DEFAULT, nullptr, on_read, reader);
    }
    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
      auto* reader = static_cast<Reader*>(data);
      gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      if (n <= 0) {
        reader->read.failed = n < 0;
        reader->done = true;
        return;
      }
      reader->read.bytes.append(reader->block, static_cast<std::size_t>(n));
      next(reader);
    }
  };
  Reader reader{stream, {}, {}};
  Reader::next(&reader);
  while (!reader.done) {
    g_main_context_iteration(nullptr, TRUE);
    ++reader.read.turns;
  }
  // What the reads left queued (the tasks' own completions) is let go of.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return reader.read;
}

}  // namespace brelvo::testing

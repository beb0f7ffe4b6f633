// A command's 8.7 MB answer (a 1280 x 1280 picture's preview) read the way
// the web view reads it, 8 KiB at a time through the main loop: from a
// memory stream, one read a turn, and from the window's reply stream.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/desktop_gtk/web_view_reader.h"
#include "desktop/gtk/reply_stream.h"

namespace {

constexpr std::size_t kAnswerBytes = 8'738'616;

template <GInputStream* (*make)(GBytes*)>
void BM_AnswerReadLikeTheWebView(benchmark::State& state) {
  const std::string body(kAnswerBytes, 'A');
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  int turns = 0;
  for (auto _ : state) {
    GInputStream* stream = make(bytes);
    turns = brelvo::testing::read_like_the_web_view(stream).turns;
    g_object_unref(stream);
  }
  g_bytes_unref(bytes);
  state.counters["main_loop_turns"] = turns;
}

GInputStream* memory_stream(GBytes* bytes) {
  return g_memory_input_stream_new_from_bytes(bytes);
}

BENCHMARK_TEMPLATE(BM_AnswerReadLikeTheWebView, memory_stream)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_AnswerReadLikeTheWebView, brelvo::gtk::reply_stream_new)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

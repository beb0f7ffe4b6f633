#include "desktop/gtk/reply_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brelvo::gtk {
namespace {

struct ReplyStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
  // How many answers given at once are still on the stack.
  int depth;
};

struct ReplyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(ReplyStream, reply_stream, G_TYPE_INPUT_STREAM)

ReplyStream* self_of(GInputStream* stream) {
  return reinterpret_cast<ReplyStream*>(stream);
}

gssize copy_out(ReplyStream* self, void* buffer, gsize count) {
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(self->bytes, &size));
  gsize n = std::min(count, size - self->offset);
  if (n > 0) std::memcpy(buffer, data + self->offset, n);
  self->offset += n;
  return static_cast<gssize>(n);
}

gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  return copy_out(self_of(stream), buffer, count);
}

struct Deferred {
  GAsyncReadyCallback callback;
  gpointer user_data;
  GTask* task;
};

void answer(GTask* task, GAsyncReadyCallback callback, gpointer user_data) {
  callback(G_OBJECT(g_task_get_source_object(task)), G_ASYNC_RESULT(task), user_data);
  g_object_unref(task);
}

// The read is answered by the task's value; the task has no callback of
// its own, so that this stream decides when the reader hears of it.
void read_soon(GInputStream* stream, void* buffer, gsize count, int priority,
               GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  ReplyStream* self = self_of(stream);
  GTask* task = g_task_new(stream, cancellable, nullptr, nullptr);
  g_task_set_source_tag(task, reinterpret_cast<gpointer>(read_soon));
  if (!g_task_return_error_if_cancelled(task))
    g_task_return_int(task, copy_out(self, buffer, count));
  if (self->depth < kRepliesPerTurn) {
    ++self->depth;
    answer(task, callback, user_data);
    --self->depth;
    return;
  }
  g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        auto* deferred = static_cast<Deferred*>(data);
        answer(deferred->task, deferred->callback, deferred->user_data);
        return G_SOURCE_REMOVE;
      },
      new Deferred{callback, user_data, task},
      [](gpointer data) { delete static_cast<Deferred*>(data); });
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

void reply_stream_finalize(GObject* object) {
  g_bytes_unref(reinterpret_cast<ReplyStream*>(object)->bytes);
  G_OBJECT_CLASS(reply_stream_parent_class)->finalize(object);
}

void reply_stream_class_init(ReplyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = reply_stream_finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = read_now;
  stream->read_async = read_soon;
  stream->read_finish = read_finish;
}

void reply_stream_init(ReplyStream* self) {
  self->bytes = nullptr;
  self->offset = 0;
  self->depth = 0;
}

}  // namespace

GInputStream* reply_stream_new(GBytes* bytes) {
  auto* self = static_cast<ReplyStream*>(g_object_new(reply_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  return G_INPUT_STREAM(self);
}

}  // namespace brelvo::gtk

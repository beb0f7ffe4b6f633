// An unbounded first-in first-out hand-over between one producing thread
// and one consuming thread, with ends that can be dropped independently:
// a receiver sees the channel closed once the sender is gone and every
// item is taken; a sender learns that nobody receives any more. Used by
// the geometry host's reader and writer threads; internal to this module.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace brelvo::native_js {

template <class T>
class ChannelCore {
 public:
  // False when the receiver is gone; the item is then dropped at once.
  bool send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }

  enum class Wait { Item, Empty, Closed };

  // Waits up to `limit` for an item; Empty when none came in time, Closed
  // when the sender is gone and nothing is left.
  Wait receive_for(std::chrono::steady_clock::duration limit, std::optional<T>& out) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [&] { return !items_.empty() || sender_gone_; });
    if (!items_.empty()) {
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      return Wait::Item;
    }
    return sender_gone_ ? Wait::Closed : Wait::Empty;
  }

  void drop_sender() {
    {
      std::lock_guard lock(mutex_);
      sender_gone_ = true;
    }
    ready_.notify_all();
  }

  // Items not yet taken are released here (a pipe end among them closes).
  void drop_receiver() {
    std::deque<T> left;
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      left.swap(items_);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

// The sending end; dropping it closes the channel for the receiver.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (core_) core_->drop_sender();
  }
  bool send(T item) { return core_->send(std::move(item)); }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

// The receiving end; dropping it tells the sender and releases what is left.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  bool is_open() const { return core_ != nullptr; }
  typename ChannelCore<T>::Wait receive_for(std::chrono::steady_clock::duration limit,
                                            std::optional<T>& out) {
    if (!core_) return ChannelCore<T>::Wait::Closed;
    return core_->receive_for(limit, out);
  }
  void reset() {
    if (core_) core_->drop_receiver();
    core_.reset();
  }

 private:
  std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
struct ChannelEnds {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
ChannelEnds<T> make_channel() {
  auto core = std::make_shared<ChannelCore<T>>();
  return ChannelEnds<T>{Sender<T>(core), Receiver<T>(core)};
}

}  // namespace brelvo::native_js

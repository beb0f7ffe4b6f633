// CancelFlag: a cancel request shared between the code that runs a job and
// the code that may stop it. Copies share one flag; setting it is seen by
// every copy on any thread. Header only, portable C++20.
#pragma once

#include <atomic>
#include <memory>

namespace brelvo {

class CancelFlag {
 public:
  // A fresh flag, not cancelled, that copies of this object share.
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // Copying shares the flag. There are no move operations on purpose: a
  // moved-from flag would hold nothing, so a move copies instead.
  CancelFlag(const CancelFlag&) = default;
  CancelFlag& operator=(const CancelFlag&) = default;

  void cancel() const { flag_->store(true, std::memory_order_release); }
  bool is_cancelled() const { return flag_->load(std::memory_order_acquire); }

  // True when both objects hold the same flag (not merely equal states).
  bool shares_with(const CancelFlag& other) const { return flag_ == other.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace brelvo

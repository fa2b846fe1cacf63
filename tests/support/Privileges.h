#pragma once
// A file's permission only stops an unprivileged process, and the tests run as root in CI.
// AsNobody runs the rest of a scope as the "nobody" user when the process is root: only the
// effective ids change, so the end of the scope takes root back. As any other user it does
// nothing: that user is unprivileged already.

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace support {

inline constexpr uid_t kNobody = 65534;

class AsNobody {
 public:
  AsNobody() : wasRoot_(::geteuid() == 0) {
    if (wasRoot_) ok_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
  }
  ~AsNobody() {
    if (wasRoot_) {
      // Root back: the uid first, as only root may change the group id. A test program
      // that cannot become root again must not run its other tests as someone else.
      if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

  // False when root could not take the other user's ids.
  bool ok() const { return ok_; }

 private:
  bool wasRoot_;
  bool ok_ = true;
};

}  // namespace support

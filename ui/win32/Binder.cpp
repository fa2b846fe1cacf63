// The binders looked up by the kind each binds.
#include "ui/win32/Binder.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace ui::win32 {

namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(controls::Kind::StatusBar) + 1;

}  // namespace

const Binder* BinderFor(controls::Kind kind) {
  // Indexed by the kind each binds; two binders for one kind are a programming error.
  static const std::array<const Binder*, kKinds> byKind = [] {
    std::array<const Binder*, kKinds> table{};
    for (auto binders : {PaintedBinders(), NativeBinders()}) {
      for (const Binder* binder : binders) {
        const Binder*& slot = table.at(static_cast<std::size_t>(binder->KindBound()));
        if (slot != nullptr) throw std::logic_error("two binders for one control kind");
        slot = binder;
      }
    }
    return table;
  }();
  const auto index = static_cast<std::size_t>(kind);
  return index < byKind.size() ? byKind[index] : nullptr;
}

}  // namespace ui::win32

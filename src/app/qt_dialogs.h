// The application's modal questions, as Qt message boxes.
#pragma once

#include "store/services.h"

class QWidget;

namespace varnel {

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  // The buttons in the order given. Enter presses "Save" when it is offered, else "Cancel", never a
  // button that gives work up. Escape or closing the box answers none.
  std::optional<std::string> choice(const std::string& message, const std::vector<std::string>& buttons) override;

 private:
  QWidget* parent_;
};

}  // namespace varnel

#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <map>

#include "resources/ControlName.h"

// The main view's controls by id. Every pane puts its controls on the one view surface, at the
// places the dialog gives, so that the frame's layout moves them all by id as one dialog; each
// control carries its number in its object name ("ctl1003") and its "ctlId" property.
class ViewControls {
 public:
  explicit ViewControls(QWidget* surface) : surface_(surface) {}

  template <typename W>
  W* Add(int id, W* widget, int x, int y, int w, int h) {
    widget->setParent(surface_);
    widget->setGeometry(x, y, w, h);
    widget->setObjectName(ControlName(id));
    widget->setProperty("ctlId", id);
    controls_[id] = widget;
    return widget;
  }
  QLabel* AddLabel(int id, const char* text, int x, int y, int w, int h) {
    auto* l = Add(id, new QLabel(QString::fromUtf8(text)), x, y, w, h);
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return l;
  }
  // The control of an id, null for none.
  QWidget* Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
  }
  template <typename W>
  W* As(int id) const {
    return static_cast<W*>(Control(id));
  }
  void Enable(std::initializer_list<int> ids, bool enable) const {
    for (int id : ids)
      if (QWidget* w = Control(id)) w->setEnabled(enable);
  }
  const std::map<int, QWidget*>& All() const { return controls_; }
  QWidget* Surface() const { return surface_; }

 private:
  QWidget* surface_;
  std::map<int, QWidget*> controls_;
};

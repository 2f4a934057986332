/*
 * Implements a radio button drawn as a colour button, with a second colour set for its checked
 * state. When checked, it applies that set and resets every other radio in its group. Each call
 * works the group out again: it lists the parent's CColorRadio children in child order and hands
 * their group-start flags to colour::GroupOf. Space, a left click released inside the button, and
 * a keyboard focus move from another radio of the same group all end in SetCheck(true); the space
 * and focus paths also emit Command(0). A file-static guarded pointer remembers which radio lost
 * the focus last, so focusInEvent can tell where the focus came from.
 */
#include "shell/controls/ColorRadio.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

CColorRadio::CColorRadio(QWidget* parent) : CColorButton(parent) {
  // Until SetColours supplies them, the checked colours are the system defaults, slot by slot.
  for (int i = 0; i < kSlots; ++i) checkedColours_[i] = SystemDefault(i);
  // Not checkable in the QAbstractButton sense; the checked state lives in pushed_ and only
  // changes through SetCheck.
  setCheckable(false);
}

void CColorRadio::SetColours(long text, long face, long disabledFace, long light, long highlight, long shadow,
                             long darkShadow) {
  CColorButton::SetColours(text, face, disabledFace, light, highlight, shadow, darkShadow);
  // Same order as the parameters, so entry i is slot i; a -1 entry leaves that stored checked
  // colour as it was.
  long given[kSlots] = {text, face, disabledFace, light, highlight, shadow, darkShadow};
  for (int i = 0; i < kSlots; ++i)
    if (given[i] != -1) checkedColours_[i] = FromColorRef(given[i]);
}

std::vector<CColorRadio*> CColorRadio::Siblings() const {
  std::vector<CColorRadio*> out;
  // Without a parent the radio is a group of one, itself.
  if (!parentWidget()) return {const_cast<CColorRadio*>(this)};
  // Child order decides both group membership and arrow-key order; children that are not radios
  // are skipped.
  for (QObject* o : parentWidget()->children())
    if (auto* r = qobject_cast<CColorRadio*>(o)) out.push_back(r);
  return out;
}

void CColorRadio::UpdateGroup(bool checked) {
  // Unchecking touches only this radio; the rest of the group is left as it is.
  if (!checked) {
    pushed_ = false;
    ResetColours();
    return;
  }
  std::vector<CColorRadio*> all;
  colour::Range g = Group(all);
  // Only radios in [first, last) are touched; e.g. start flags {T,F,F,T,F} with this radio at
  // index 2 give [0,3).
  for (int i = g.first; i < g.last; ++i) {
    CColorRadio* r = all[static_cast<size_t>(i)];
    if (r == this) {
      r->pushed_ = true;
      // The checked radio shows its checked colours and is enabled, even if it was disabled
      // before.
      r->colours_ = checkedColours_;
      r->setEnabled(true);
    } else {
      r->pushed_ = false;
      r->ResetColours();
    }
    r->update();
  }
}

void CColorRadio::SetCheck(bool checked) { UpdateGroup(checked); }

void CColorRadio::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
    SetCheck(true);
    emit Command(0);
    e->accept();
    return;
  }
  CColorButton::keyReleaseEvent(e);
}

void CColorRadio::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) buttonDown_ = true;
  CColorButton::mousePressEvent(e);
}

void CColorRadio::mouseReleaseEvent(QMouseEvent* e) {
  bool wasDown = buttonDown_;
  buttonDown_ = false;
  CColorButton::mouseReleaseEvent(e);
  // A click counts only if the left press began on this radio and the release lands inside its
  // rectangle; dragging off before release checks nothing.
  if (e->button() == Qt::LeftButton && wasDown && rect().contains(e->position().toPoint())) SetCheck(true);
}

namespace {
// The radio that had the focus last, to tell a move within a group from a move into it.
QPointer<CColorRadio>& LastFocused() {
  // A guarded pointer, so it reads as null once that radio is destroyed.
  static QPointer<CColorRadio> last;
  return last;
}
}  // namespace

colour::Range CColorRadio::Group(std::vector<CColorRadio*>& all) const {
  all = Siblings();
  std::vector<bool> starts;
  int me = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    starts.push_back(all[i]->groupStart_);
    if (all[i] == this) me = static_cast<int>(i);
  }
  return colour::GroupOf(starts, me);
}

void CColorRadio::focusOutEvent(QFocusEvent* e) {
  // Recorded on focus out, so when the next radio gets the focus this is the one that had it.
  LastFocused() = this;
  CColorButton::focusOutEvent(e);
}

void CColorRadio::focusInEvent(QFocusEvent* e) {
  CColorButton::focusInEvent(e);
  CColorRadio* from = LastFocused().data();
  // Mouse focus is left to mouseReleaseEvent; with no earlier radio, or focus returning to the
  // same one, nothing is checked.
  if (!from || from == this || e->reason() == Qt::MouseFocusReason) return;
  std::vector<CColorRadio*> all;
  colour::Range g = Group(all);
  bool sameGroup = false;
  for (int i = g.first; i < g.last; ++i)
    if (all[static_cast<size_t>(i)] == from) sameGroup = true;
  // Focus that arrives from a radio of another group only moves the focus and checks nothing.
  if (!sameGroup) return;
  SetCheck(true);
  emit Command(0);
}

void CColorRadio::keyPressEvent(QKeyEvent* e) {
  int step = 0;
  if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Right) step = 1;
  if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Left) step = -1;
  if (step == 0) {
    CColorButton::keyPressEvent(e);
    return;
  }
  std::vector<CColorRadio*> all;
  colour::Range g = Group(all);
  int me = 0;
  for (int i = g.first; i < g.last; ++i)
    if (all[static_cast<size_t>(i)] == this) me = i;
  int n = g.last - g.first;
  if (n > 1) {
    // Wraps within the group: first=2, last=5 (n=3), me=2 and step -1 give 2 + ((0-1)%3+3)%3 = 4,
    // the group's last radio.
    int next = g.first + ((me - g.first + step) % n + n) % n;
    // Only the focus moves here; focusInEvent on the target then checks it and emits Command,
    // because the focus came from a group member.
    all[static_cast<size_t>(next)]->setFocus(Qt::OtherFocusReason);
  }
  // Arrow keys are consumed even in a group of one, so they never reach the base button.
  e->accept();
}

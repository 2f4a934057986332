#pragma once

#include <QObject>

// The program's document: it holds nothing and stores nothing; the frame and the view carry the
// program's state.
class CMelodaneDoc : public QObject {
  Q_OBJECT
 public:
  explicit CMelodaneDoc(QObject* parent = nullptr) : QObject(parent) {}
  bool OnNewDocument() { return true; }
};

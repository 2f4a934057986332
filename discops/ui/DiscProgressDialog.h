#pragma once

#include <QPointer>
#include <QWidget>

#include "discops/DiscJob.h"

// The progress window of disc writes and copies: the program's progress dialog, its caption the
// status line and its Cancel setting the job's cancel event.
class QtDiscProgress : public DiscProgressFactory {
 public:
  explicit QtDiscProgress(QWidget* owner) : owner_(owner) {}
  std::unique_ptr<DiscProgressView> Create(platform::Event* cancelEvent) override;

 private:
  QPointer<QWidget> owner_;
};

#pragma once

#include <QString>

// The object name a control of a dialog carries: "ctl" and its id. The end-to-end tests find
// controls by it.
inline QString ControlName(int id) { return QString("ctl%1").arg(id); }

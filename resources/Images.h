#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own images, drawn in code.
QPixmap MelodaneIconPixmap(int size);
QIcon MelodaneIcon();
QIcon FacebookMenuIcon();  // bitmap 385 beside "Visit us on Facebook"

#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own images, drawn in code.
QPixmap MelodaneIconPixmap(int size);
QIcon MelodaneIcon();
QIcon FacebookMenuIcon();  // bitmap 385 beside "Visit us on Facebook"
// The stock icons of message boxes and balloons by their Win32 ids (IDI_*); none for other ids.
QIcon StockIcon(int id);

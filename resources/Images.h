#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

// The program's own images, drawn in code.
QPixmap MelodaneIconPixmap(int size);
QIcon MelodaneIcon();
QIcon FacebookMenuIcon();  // bitmap 385 beside "Visit us on Facebook"
// The glyphs of the main view's transport and pause buttons, by the symbol-font character each
// stands for: '4' play, '<' stop, ':' next, '9' restart, ';' pause. Black shapes on a transparent
// ground, to be tinted with the button's text colour; none for any other character.
QPixmap TransportGlyph(char symbol, int size);
QIcon TransportGlyphIcon(char symbol);
// The drag cursors: 347 while songs are dragged over My Songs, 156 over the Play List (where
// letting go adds them), 157 while a row is moved within its list; the hot spot is the arrow's tip.
QCursor DragCursor(int id);
// The stock icons of message boxes and balloons by their Win32 ids (IDI_*); none for other ids.
QIcon StockIcon(int id);

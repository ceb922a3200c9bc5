#pragma once
// Keyboard mnemonics for the entries of one menu (or the titles of a menu bar): each caption
// gets an "&" before a letter that no other caption of the list uses, so that Alt+letter (or
// the letter in an open menu) reaches exactly one entry.

#include <QChar>
#include <QString>
#include <QStringList>

namespace ui {

// The mnemonic letter of a caption in upper case ("E&xport" gives 'X'); a null QChar when it
// has none. "&&" stands for a plain ampersand and marks nothing.
QChar MnemonicOf(const QString& caption);

// The caption as shown, without its marker: "E&xport" gives "Export", "A && B" gives "A & B".
QString WithoutMnemonic(const QString& caption);

// The captions in their order with a marker added where they have none: a caption keeps the
// marker it has; of the others as many as the letters allow get one of their own, the first
// letter of a word where it is free, else another letter or digit of the caption; the rest stay
// as they are. An empty caption (a separator) is left alone.
QStringList WithMnemonics(const QStringList& captions);

}  // namespace ui

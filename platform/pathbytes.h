#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A path on this system is bytes, and need not be UTF-8. Qt turns a byte that is not part of
// valid UTF-8 into U+FFFD, so "x\xff.jpg" and the name spelled with U+FFFD itself would become
// one text and reach one file. These turn a path's bytes into text and back without loss: valid
// UTF-8 is decoded as usual, and each byte of an invalid sequence becomes a lone surrogate
// U+DC80..U+DCFF (0x80..0xFF), which no decoded text holds otherwise. Every path that comes from
// the command line, a list file or a folder listing is decoded here, and every path handed to a
// system call is encoded here.
QString pathFromBytes(QByteArrayView bytes);
QByteArray pathToBytes(const QString& path);

// The path as it is shown: each byte that is not UTF-8 as U+FFFD. Never used to reach a file.
QString readablePath(const QString& path);

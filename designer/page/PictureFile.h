// Reading a picture file that the user chose, which is outside input: it must be
// what its extension says, whole, and of a sensible size.
#pragma once

#include <QImage>
#include <QString>

// Limits that keep one picture from taking the program's memory: a label picture
// is never near them (6000 x 5000 pixels is 30 million).
constexpr qint64 kMaxPictureFileBytes = 128 << 20;
constexpr qint64 kMaxPicturePixels = 30'000'000;

// Decodes FileName as Format ("jpeg" or "bmp") and nothing else into a 32-bit
// Picture. On failure Picture is untouched and Error says why, in words for the
// user, naming the file.
bool ReadPictureFile(const QString& FileName, const char* Format, QImage& Picture, QString& Error);

#pragma once
// Photo pictures through QImage: decoding never applies the EXIF orientation (the program turns files
// itself), encoding keeps the decoded format (JPEG or TIFF) at quality 100. Quarter turns of a JPEG go
// through TurboJPEG's lossless transform when both sides are whole MCUs, else through decode, turn and
// encode.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <string>

// The size and format ("jpeg", "tiff", ...) of a picture without decoding it; false when unreadable
// or a side is 0.
bool ReadPhotoSize(const std::u16string& path, QSize* size, QByteArray* format);
// The decoded picture (null when unreadable); format receives the decoded format.
QImage DecodePhoto(const std::u16string& path, QByteArray* format);
QImage DecodePhotoBytes(const std::string& bytes, QByteArray* format);
// Encodes as JPEG ("jpeg"/"jpg") or TIFF ("tiff"/"tif") at quality 100; false for other formats.
bool EncodePhoto(const QImage& image, const QByteArray& format, std::string* out);

// A quarter turn of JPEG bytes without loss, markers kept; false when a side is not whole MCUs or the
// bytes are no JPEG.
bool TurnJpegLossless(const std::string& jpeg, bool clockwise, std::string* out);
// A quarter turn of a decoded picture.
QImage TurnImage(const QImage& image, bool clockwise);
// The picture as it should be seen for an EXIF orientation (1..8); others leave it as it is.
QImage UprightImage(const QImage& image, int orientation);

// w x h fitting size on the longer side as the photo's scaled copies do (whole-number arithmetic);
// the picture's own size when it is already small enough.
QSize ScaledPhotoSize(QSize picture, int size);
// Draws the caption text right-aligned 20 pixels from the bottom-right corner: light text on a
// half-transparent dark box with rounded corners.
void DrawPhotoCaption(QImage& image, const QString& text);

#include "app/prod/win32/running/shell/SocialPageBitmap.h"

#include <QPainter>

namespace {

// A rounded blue tile with a white "pass it on" sign: three dots joined from one to two, as a page
// that shares with friends. Readable at 30 pixels on light and dark buttons alike.
QPixmap DrawSocialPagePicture() {
  QPixmap picture(30, 30);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(46, 110, 190));
  p.drawRoundedRect(QRectF(0.5, 0.5, 29, 29), 6, 6);
  const QPointF from(9, 15), up(21, 8.5), down(21, 21.5);
  p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, up);
  p.drawLine(from, down);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (const QPointF& dot : {from, up, down}) p.drawEllipse(dot, 3.6, 3.6);
  return picture;
}

}  // namespace

QPixmap LoadShellBitmap(int id) { return id == IDB_SOCIAL_PAGE ? DrawSocialPagePicture() : QPixmap(); }

#pragma once
// The main dialog's picture of the social-network page: bitmap 146, 30 × 30 with an alpha channel,
// drawn in code so that the program needs no picture file beside it.
#include <QPixmap>

constexpr int IDB_SOCIAL_PAGE = 146;

// The shell's bitmap of that id, or a null pixmap for an id it does not have.
QPixmap LoadShellBitmap(int id);

// The program's entry: the application object's start-up, its main dialog, its shutdown.
#include <QApplication>

#include "app/prod/win32/running/shell/VEvozaraVod.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  theApp.InitInstance();
  return theApp.ExitInstance();
}

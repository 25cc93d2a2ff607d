// The program's entry: the application object's start-up, its main dialog, its shutdown.
#include <QApplication>

#include "app/prod/win32/running/service/WebBrowser2.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"

int main(int argc, char** argv) {
  RegisterBrowserSchemes();  // before the application object, as the browser requires
  QApplication application(argc, argv);
  theApp.InitInstance();
  return theApp.ExitInstance();
}

/*
 * Starts Qt, shows the window and runs the event loop; the form comes after app, which widgets
 * need.
 */
#include <QApplication>
#include <QIcon>

#include "window/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pellinor"));
  QApplication::setDesktopFileName(QStringLiteral("pellinor"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pellinor")));
  pellinor::Form1 form;
  form.show();
  return app.exec();
}

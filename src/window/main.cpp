#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget placeholder;
  placeholder.setWindowTitle("Pellinor");
  placeholder.show();
  return app.exec();
}

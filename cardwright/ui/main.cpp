// Cardwright: formats SD, SDHC and SDXC cards.
#include <QApplication>

#include "cardwright/ui/program.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return cardwright::RunCardwright();
}

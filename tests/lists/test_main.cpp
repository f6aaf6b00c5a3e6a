// Runs the suite with one application object on the offscreen platform, with the settings and
// key paths in a folder of its own.
#include "tests/fixtures/qt_test_main.h"

int main(int argc, char** argv) {
  return fixtures::RunQtTests(argc, argv);
}

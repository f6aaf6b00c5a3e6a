// One application object, for the calls onto the window's thread.
#include "tests/fixtures/qt_test_main.h"

int main(int argc, char** argv) {
  return fixtures::RunQtTests(argc, argv);
}

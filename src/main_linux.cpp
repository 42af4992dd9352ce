// The entry point: hands the page's compiled-in files to the shell.
#include "linux/app.h"
#include "linux/assets.h"

int main(int argc, char** argv) {
  return zarvin::Run(zarvin::EmbeddedAssets(), argc, argv);
}

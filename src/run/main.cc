#include "errors/start_up.h"
#include "run/driver.h"

int main() {
  badmark::startUp(badmark::posixPlatform());
  badmark::runDriver();
}

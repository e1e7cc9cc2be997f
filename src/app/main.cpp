/*
 * Hands the command line to runEngine and returns its exit code.
 */
#include "app/engine.h"

int main(int argc, char** argv) { return tarq::runEngine(argc, argv); }

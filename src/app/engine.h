// Process entry: brings every subsystem up in a fixed order, runs the
// command loop, takes everything down again. Returns the exit code.
#pragma once

namespace tarq {

int runEngine(int argc, char** argv);

}  // namespace tarq

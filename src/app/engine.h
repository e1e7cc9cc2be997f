// Process entry: brings every subsystem up in a fixed order, runs the
// command loop, takes everything down again. Returns the exit code.
#pragma once

namespace tarq {

int runEngine(int argc, char** argv);

// The read-only tables every search needs (attack tables, keys, piece-square
// table, KPK bitbase, reduction tables, evaluation weights, the built-in
// network), in the order in which they depend on each other. Start-up runs
// it once; so do tests that search without the whole program.
void initTables();

}  // namespace tarq

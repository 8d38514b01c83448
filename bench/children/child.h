// The bench's measuring processes. The bench starts each as a child of its own
// (brenzolo_bench --child NAME ...), so that every figure comes from a fresh
// process with its own CPU account and its own peak RSS, and so that several
// runs can be timed side by side. Each prints its findings on stdout, one
// record a line, for the parent to read.
#pragma once

// argv[0] is the program, argv[1] "--child", argv[2] the name.
int RunChild(int argc, char *argv[]);
